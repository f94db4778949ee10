/*
 * Works out what sizes cost per branch, as SQL terms for stock values and as a running average
 * kept when stock moves. unitCostSql holds the fallback order, and both value terms and moved read
 * the cost through it, so they agree on it. moved writes only the branch cost: the stock quantity
 * is not touched here, and the quantity held before the movement has to come from the caller.
 */
#include "data/stock/sizecost.h"

#include "core/money.h"
#include "data/stock/itemcostreplay.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace SizeCost {

// COALESCE stops at the first value that is not NULL, so a stored cost of 0 counts as a cost and
// is not passed over. The arguments are pasted in as SQL text and must be expressions, not values
// to bind.
QString unitCostSql(const QString& variant, const QString& branch, const QString& productCost)
{
    return QStringLiteral("COALESCE((SELECT vbp.purchase_price FROM item_variant_branch_prices vbp WHERE vbp.variant_id = "
                          "%1 AND vbp.branch_id = %2), %3, (SELECT sv.purchase_price FROM item_variants sv "
                          "WHERE sv.id = %1))")
        .arg(variant, branch, productCost);
}

bool kept(const QStringList& tables)
{
    return tables.contains(QStringLiteral("item_variant_stock")) && tables.contains(QStringLiteral("item_variants"))
        && tables.contains(QStringLiteral("item_variant_branch_prices"));
}

bool kept(const QSqlDatabase& db)
{
    return kept(db.tables());
}

// TOTAL gives 0 rather than NULL when no row matches, so the term can be added as it is. Four
// pieces of a size costing 120 under a product cost of 100 add 80; a size cheaper than its product
// adds a negative amount. itemBranches is joined straight onto the WHERE clause, so it is either
// empty or starts with its own AND.
QString valueBeyondProductCostSql(const QString& itemBranches)
{
    // Read from the sizes' stock outward (CROSS JOIN keeps the order): a shop of many
    // products and few sizes is not walked product by product for it.
    return QStringLiteral("(SELECT TOTAL(COALESCE(s.quantity,0) * (COALESCE(%1,0) - COALESCE(ib.purchase_price,0))) "
                          "FROM item_variant_stock s CROSS JOIN item_variants v ON v.id = s.variant_id "
                          "CROSS JOIN item_branches ib ON ib.item_id = v.item_id AND ib.branch_id = s.branch_id "
                          "CROSS JOIN items i ON i.id = v.item_id WHERE COALESCE(i.item_type,'') != 'Service' "
                          "AND ABS(COALESCE(s.quantity,0)) > 0.0000001%2)")
        .arg(unitCostSql(QStringLiteral("s.variant_id"), QStringLiteral("s.branch_id"), QStringLiteral("ib.purchase_price")),
             itemBranches);
}

// The price serves both as the fallback cost and as the amount subtracted, so a size with no
// branch cost of its own adds 0 when the price is known. The arguments are resolved inside this
// sub-select, so the outer statement must not use the aliases own_v and own_s.
QString valueBeyondProductCostOfSql(const QString& item, const QString& branch, const QString& price,
                                    const QString& warehouse)
{
    return QStringLiteral("(SELECT TOTAL(COALESCE(own_s.quantity,0) * (COALESCE(%1,0) - COALESCE(%2,0))) "
                          "FROM item_variants own_v CROSS JOIN item_variant_stock own_s ON own_s.variant_id = own_v.id "
                          "WHERE own_v.item_id = %3 AND own_s.branch_id = %4%5 "
                          "AND ABS(COALESCE(own_s.quantity,0)) > 0.0000001)")
        .arg(unitCostSql(QStringLiteral("own_s.variant_id"), QStringLiteral("own_s.branch_id"), price), price, item, branch,
             warehouse.isEmpty() ? QString() : QStringLiteral(" AND own_s.warehouse_id = ") + warehouse);
}

bool changesCost(double delta, double unitCost, const QString& movement, const QString& note)
{
    // Written as a negation so that a cost that is not a number is turned away too.
    if (std::fabs(delta) <= Money::kQtyEpsilon || !(unitCost > 0))
        return false;
    const QString type = movement.trimmed().toUpper();
    const ItemCost::MovementDirection direction = ItemCost::classifyMovement(delta, type, note, true);
    return direction == ItemCost::MovementDirection::Incoming
        || (direction == ItemCost::MovementDirection::Outgoing && ItemCost::takesBackAtCost(type, note));
}

// True also when there is nothing to change; false means a statement failed, with the reason in
// err if one was given.
bool moved(const QSqlDatabase& db, int variantId, int branchId, double heldBefore, double delta, double unitCost,
           const QString& movement, const QString& note, QString* err)
{
    if (variantId <= 0 || branchId <= 0 || !changesCost(delta, unitCost, movement, note))
        return true;
    const QString type = movement.trimmed().toUpper();
    // changesCost has already let through only goods coming in and goods taken back at cost, so
    // outgoing here means the latter.
    const bool takenBack = ItemCost::classifyMovement(delta, type, note, true) == ItemCost::MovementDirection::Outgoing;
    const auto failed = [err](const QSqlQuery& q) {
        if (err)
            *err = q.lastError().text();
        return false;
    };
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT ") + unitCostSql(QStringLiteral("v.id"), QStringLiteral(":branch"),
                                                      QStringLiteral("(SELECT ib.purchase_price FROM item_branches ib "
                                                                     "WHERE ib.item_id = v.item_id AND ib.branch_id = :branch)"))
              + QStringLiteral(" FROM item_variants v WHERE v.id = :variant"));
    q.bindValue(QStringLiteral(":branch"), branchId);
    q.bindValue(QStringLiteral(":variant"), variantId);
    if (!q.exec())
        return failed(q);
    // An unknown size or a cost missing at every level counts as 0.
    const double current = q.next() ? q.value(0).toDouble() : 0.0;
    q.finish();
    // Stock at or below zero carries no value into the average, so the incoming cost then becomes
    // the cost outright.
    const double held = heldBefore > Money::kQtyEpsilon ? heldBefore : 0.0;
    const double qty = std::fabs(delta);
    double cost = current;
    if (!takenBack) {
        // A return booked far above the cost would carry its selling price in, as the replay
        // guards against.
        const double in = type == QLatin1String("SALE_RETURN") && current > 0 && unitCost > 3 * current ? current
                                                                                                       : unitCost;
        // Ten held at 100 and five in at 130 make 1650 over 15, a cost of 110.
        cost = held > 0 ? (held * current + qty * in) / (held + qty) : in;
    } else {
        // What is left keeps the rest of the value; the last units leave the cost as it was.
        const double left = held - qty;
        // Ten held at 100 with four sent back at 130 leave 480 over 6, a cost of 80. Sending back
        // eight would leave a value of -40, so the cost stays at 100.
        const double value = held * current - qty * unitCost;
        if (left <= Money::kQtyEpsilon || value <= 0)
            return true;
        cost = value / left;
    }
    // Only the cost: a branch row made here leaves the size's prices to fall through as before.
    q.prepare(QStringLiteral("INSERT INTO item_variant_branch_prices (variant_id, branch_id, purchase_price, updated_at) "
                             "VALUES (?,?,?,datetime('now','localtime')) ON CONFLICT(variant_id, branch_id) DO UPDATE SET "
                             "purchase_price=excluded.purchase_price, updated_at=excluded.updated_at "
                             "WHERE purchase_price IS NOT excluded.purchase_price"));
    // IS NOT compares NULL as a value: a row without a cost takes the new one, while an equal cost
    // leaves the row and its updated_at alone.
    q.addBindValue(variantId);
    q.addBindValue(branchId);
    q.addBindValue(cost);
    return q.exec() || failed(q);
}

} // namespace SizeCost
