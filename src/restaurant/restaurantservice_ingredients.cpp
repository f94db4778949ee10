/*
 * Ties menu items to manufacturing recipes and moves the recipe's materials through the stock
 * ledger as dishes are made, returned or wasted. The three kinds of move differ only in
 * permissions, direction, type text and whether low stock blocks them; one shared routine checks
 * the stock, writes the rows and adds up their cost. Recipe lookups and costs come from
 * MenuRecipes, the held quantity from MfgStock, both for the current branch. Link changes are
 * queued as records in the same transaction that makes them. A separate repair pass recomputes the
 * balances stored on a material's ledger rows.
 */
#include "restaurant/restaurantservice.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgstock.h"
#include "data/stock/stockshortage.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantrecords.h"
#include "restaurant/restaurantservice_p.h"

#include <QDate>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

// Menu items cooked from manufacturing recipes take their ingredients out of the
// manufacturing stock ledger of the current branch. A material's stock is the ledger's kept
// sum (MfgStock::onHand, kept by the ledger's triggers in the same statement), never a sum
// over the material's history, so a move costs the same whatever the ledger holds.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

// Slack for rounding when need is compared with stock: 0.1 x 3 comes out slightly above 0.3 in a
// double, and without the slack a held 0.3 would count as too little.
constexpr double kNeedTolerance = 1e-9;
// Lines moving less than this, zero included, write no ledger row.
constexpr double kNoMoveQty = 1e-12;

// These texts are stored in the ledger's transaction_type, so changing one would set new rows
// apart from those already written.
const QString kConsumeType = QStringLiteral("Sale Consume");
const QString kReverseType = QStringLiteral("Sale Consume Reverse");
const QString kWasteType = QStringLiteral("Waste");

// Leaves ok at its default; applyLedgerMove sets it to true on its success paths alone.
ConsumeResult moveRefused(const QString& message)
{
    ConsumeResult result;
    result.error = message;
    return result;
}

// "x 1.5", "x 3": the portions in general format, up to six significant digits.
QString portionsText(double qty)
{
    return QString::number(qty, 'g', 6);
}

} // namespace

bool RestaurantService::linkMenuRecipe(int itemId, const QString& recipeCode, QString* err)
{
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.settings"), QStringLiteral("inventory.edit")}, &branch, err))
        return false;
    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_link_recipe"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    if (!MenuRecipes::link(connection, itemId, recipeCode, branch, err))
        return false;
    // Built after the link and on the same connection, so it describes the new link. An empty
    // payload queues nothing, and the link is still committed.
    const QVariantMap payload = MenuRecipes::syncPayload(connection, itemId);
    if (!payload.isEmpty()
        && !Records::queueRecord(QStringLiteral("rst_menu_recipe"), payload.value(QStringLiteral("item_sku")).toString(),
                                 QStringLiteral("upsert"), payload, err))
        return false;
    return tx.commit() || refuse(err, tx.error());
}

bool RestaurantService::unlinkMenuRecipe(int itemId, QString* err)
{
    if (!beginWrite({QStringLiteral("restaurant.settings"), QStringLiteral("inventory.edit")}, nullptr, err))
        return false;
    const QSqlDatabase connection = db();
    // Read before unlink, while a link can still show itself through a non-empty payload. It
    // decides whether a delete record is queued; unlinking an item that had no link succeeds
    // without one.
    const bool linked = !MenuRecipes::syncPayload(connection, itemId).isEmpty();
    TransactionGuard tx(connection, QStringLiteral("rst_unlink_recipe"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    if (!MenuRecipes::unlink(connection, itemId, err))
        return false;
    const QString sku = MenuRecipes::itemSku(connection, itemId);
    if (linked && !sku.isEmpty()
        && !Records::queueRecord(QStringLiteral("rst_menu_recipe"), sku, QStringLiteral("delete"),
                                 {{QStringLiteral("item_sku"), sku}}, err))
        return false;
    return tx.commit() || refuse(err, tx.error());
}

QString RestaurantService::menuRecipeCode(int itemId) const
{
    return MenuRecipes::recipeCode(db(), itemId);
}

QList<IngredientLine> RestaurantService::ingredientsForMenuItem(int itemId) const
{
    return MenuRecipes::ingredients(db(), itemId, DatabaseManager::instance().currentBranchId());
}

double RestaurantService::recipeCostForMenuItem(int itemId) const
{
    return MenuRecipes::recipeCost(db(), itemId, DatabaseManager::instance().currentBranchId());
}

// Opens no transaction of its own; the write is left to MenuRecipes.
bool RestaurantService::refreshMenuFoodCost(int itemId, QString* err)
{
    if (!beginWrite({QStringLiteral("restaurant.settings"), QStringLiteral("inventory.edit")}, nullptr, err))
        return false;
    return MenuRecipes::refreshFoodCost(db(), itemId, DatabaseManager::instance().currentBranchId(), err);
}

double RestaurantService::currentMaterialStock(const QString& materialCode) const
{
    return MfgStock::onHand(db(), materialCode, DatabaseManager::instance().currentBranchId());
}

double RestaurantService::currentMaterialAvgCost(const QString& materialCode) const
{
    return MenuRecipes::materialCost(db(), materialCode, DatabaseManager::instance().currentBranchId());
}

// Walks the ledger rows of one material in the current write branch by id, adds in minus out, and
// stores the running sum where balance_qty disagrees. Returns the final sum, 0 for a material
// without rows, or -1.0 on failure.
double RestaurantService::recalculateMaterialStock(const QString& materialCode, QString* err)
{
    int branch = 0;
    if (!beginWrite({QStringLiteral("manufacturing.edit"), QStringLiteral("restaurant.settings")}, &branch, err))
        return -1.0;
    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_material_balance"));
    if (!tx.isActive()) {
        refuse(err, tx.error());
        return -1.0;
    }
    QList<std::pair<qlonglong, double>> balances;
    // For moves of +10, -3 and +2 with stored balances 10, 6 and 9, the running sum is 10, 7 and
    // 9, so only the second row is rewritten and 9 is returned.
    double running = 0.0;
    {
        // The inner block ends the SELECT before the updates start, so no read cursor stays open
        // on the table being changed.
        QSqlQuery q(connection);
        q.prepare(QStringLiteral("SELECT id, COALESCE(qty_in,0) - COALESCE(qty_out,0), balance_qty FROM mfg_stock_ledger "
                                 "WHERE material_code=? AND branch_id=? ORDER BY id"));
        q.addBindValue(materialCode);
        q.addBindValue(branch);
        if (!q.exec()) {
            refuse(err, q.lastError().text());
            return -1.0;
        }
        while (q.next()) {
            running += q.value(1).toDouble();
            // A NULL balance is always filled in; a stored one is left alone when it is within
            // 1e-9 of the sum.
            if (q.value(2).isNull() || std::abs(q.value(2).toDouble() - running) > 1e-9)
                balances.append({q.value(0).toLongLong(), running});
        }
    }
    QSqlQuery fix(connection);
    fix.prepare(QStringLiteral("UPDATE mfg_stock_ledger SET balance_qty=? WHERE id=?"));
    for (const auto& [id, balance] : balances) {
        fix.addBindValue(balance);
        fix.addBindValue(id);
        if (!fix.exec()) {
            refuse(err, fix.lastError().text());
            return -1.0;
        }
    }
    if (!tx.commit()) {
        refuse(err, tx.error());
        return -1.0;
    }
    return running;
}

// The flag can only tighten the rule: low stock blocks the move if either the caller or the
// blockOnLowStock setting asks for it. The empty note makes applyLedgerMove write its "Menu item
// #... x ..." text.
ConsumeResult RestaurantService::consumeIngredients(int itemId, double qty, const QString& orderRef,
                                                    bool blockOnLowStockFlag)
{
    QString why;
    if (!beginWrite({QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.order.edit"),
                     QStringLiteral("restaurant.kitchen")},
                    nullptr, &why))
        return moveRefused(why);
    return applyLedgerMove(itemId, qty, orderRef, kConsumeType, true, blockOnLowStockFlag || blockOnLowStock(),
                           QString());
}

// Books the materials back in. The amounts come from the recipe as it stands at this call, not
// from earlier ledger rows under orderRef.
ConsumeResult RestaurantService::reverseIngredients(int itemId, double qty, const QString& orderRef)
{
    QString why;
    if (!beginWrite({QStringLiteral("restaurant.order.edit"), QStringLiteral("restaurant.order.delete"),
                     QStringLiteral("restaurant.kitchen")},
                    nullptr, &why))
        return moveRefused(why);
    return applyLedgerMove(itemId, qty, orderRef, kReverseType, false, false,
                           QStringLiteral("Cancel/return before kitchen accept"));
}

// An outgoing move like a sale, but low stock never blocks it, so waste is recorded even when it
// takes the balance below zero.
ConsumeResult RestaurantService::recordWaste(int itemId, double qty, const QString& orderRef, const QString& reason)
{
    QString why;
    if (!beginWrite({QStringLiteral("restaurant.order.edit"), QStringLiteral("restaurant.order.delete"),
                     QStringLiteral("restaurant.kitchen")},
                    nullptr, &why))
        return moveRefused(why);
    return applyLedgerMove(itemId, qty, orderRef, kWasteType, true, false,
                           reason.isEmpty() ? QStringLiteral("Cancel after kitchen accept") : reason);
}

// Only reads: it adds up what the order's uncancelled items still need and returns one message per
// material that falls short. The messages follow the material codes, since QMap iterates in key
// order.
QStringList RestaurantService::ingredientShortages(int orderId) const
{
    QStringList out;
    if (orderId < 1)
        return out;
    const QSqlDatabase connection = db();
    const int branch = DatabaseManager::instance().currentBranchId();
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("SELECT item_id, qty, ingredient_consumed FROM rst_order_items WHERE order_id=? "
                             "AND COALESCE(kitchen_status,'')<>'Cancelled'"));
    q.addBindValue(orderId);
    if (!q.exec())
        return out;
    QMap<QString, double> stillToTake; // every material the order uses, with what it has yet to take
    QHash<QString, QString> units;
    while (q.next()) {
        const bool taken = q.value(2).toInt() != 0;
        const double portions = q.value(1).toDouble();
        for (const IngredientLine& line : MenuRecipes::ingredients(connection, q.value(0).toInt(), branch)) {
            // An item already taken adds 0 but still enters its material in the map. So if its
            // consumption drove the stock to -2, the need of 0 is compared with -2 and 2 is
            // reported as short.
            stillToTake[line.materialCode] += taken ? 0.0 : line.qtyPerPiece * portions;
            units.insert(line.materialCode, line.unit);
        }
    }
    q.finish();
    QSqlQuery name(connection);
    name.prepare(QStringLiteral("SELECT name, base_unit FROM mfg_raw_materials WHERE code=?"));
    for (auto it = stillToTake.cbegin(); it != stillToTake.cend(); ++it) {
        const double held = MfgStock::onHand(connection, it.key(), branch);
        const double shortBy = it.value() - held;
        // Shortages up to about a millionth of a unit are treated as rounding and not reported.
        if (shortBy <= kNeedTolerance + 1e-6)
            continue;
        // The code and the recipe line's unit stand in when the material row is missing. A
        // non-blank name replaces the code, but base_unit is used only if the recipe gave no unit.
        QString material = it.key();
        QString unit = units.value(it.key());
        name.addBindValue(it.key());
        if (name.exec() && name.next()) {
            if (!name.value(0).toString().trimmed().isEmpty())
                material = name.value(0).toString().trimmed();
            if (unit.trimmed().isEmpty())
                unit = name.value(1).toString();
        }
        name.finish();
        const auto amount = [&unit](double v) {
            const QString n = StockShortage::quantityText(v);
            return unit.trimmed().isEmpty() ? n : QStringLiteral("%1 %2").arg(n, unit.trimmed());
        };
        out << QStringLiteral("Not enough %1: %2 short, %3 held.").arg(material, amount(shortBy), amount(held));
    }
    return out;
}

// Turns portions of a menu item into ledger rows, one per recipe line, with isOut choosing between
// qty_out and qty_in. Callers run beginWrite first; this routine checks no permission.
ConsumeResult RestaurantService::applyLedgerMove(int itemId, double qty, const QString& orderRef, const QString& txType,
                                                 bool isOut, bool blockOnLow, const QString& notes)
{
    // NaN and infinity are refused along with zero and negative quantities, as they would
    // otherwise spread into balances and costs.
    if (itemId < 1 || !std::isfinite(qty) || !(qty > 0.0))
        return moveRefused(QStringLiteral("Invalid item or quantity."));
    ensureSchemaOnce();
    const QSqlDatabase connection = db();
    const int branch = DatabaseManager::instance().currentBranchId();
    const QList<IngredientLine> ingredients = MenuRecipes::ingredients(connection, itemId, branch);
    ConsumeResult result;
    // An item without ingredients is a success with no rows and no cost added, so such dishes
    // don't hold up an order.
    if (ingredients.isEmpty()) {
        result.ok = true;
        return result;
    }

    if (isOut && blockOnLow) {
        // The whole need of each material first: a recipe may list one material twice.
        QHash<QString, double> need;
        for (const IngredientLine& line : ingredients)
            need[line.materialCode] += line.qtyPerPiece * qty;
        for (const IngredientLine& line : ingredients) {
            const double have = MfgStock::onHand(connection, line.materialCode, branch);
            // With lines of 0.2 and 0.3 of the same material and 2 portions, the need is 1.0.
            // Against a stock of 0.7 each line alone (0.4 and 0.6) would pass, but the total is
            // refused.
            const double wanted = need.value(line.materialCode);
            if (wanted - have > kNeedTolerance)
                return moveRefused(QStringLiteral("Insufficient ingredient '%1' (have %2, need %3)")
                                       .arg(line.materialCode, QString::number(have, 'f', 3),
                                            QString::number(wanted, 'f', 3)));
        }
    }

    // Every row of the move or none of them.
    TransactionGuard tx(connection, QStringLiteral("rst_ledger_move"));
    if (!tx.isActive())
        return moveRefused(tx.error());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString note = notes.isEmpty()
        ? QStringLiteral("Menu item #%1 x %2").arg(QString::number(itemId), portionsText(qty))
        : notes;
    QSqlQuery insert(connection);
    insert.prepare(QStringLiteral("INSERT INTO mfg_stock_ledger (transaction_date, material_code, transaction_type, "
                                  "reference_no, qty_in, qty_out, balance_qty, unit_cost, total_value, warehouse, notes, "
                                  "branch_id) VALUES (?,?,?,?,?,?,?,?,?,NULL,?,?)"));
    double total = 0.0;
    QList<IngredientLine> written;
    for (const IngredientLine& line : ingredients) {
        const double moveQty = line.qtyPerPiece * qty;
        if (moveQty < kNoMoveQty)
            continue;
        // The recipe line's own cost is used when positive; otherwise the material's cost is
        // looked up.
        const double unitCost =
            line.unitCost > 0.0 ? line.unitCost : MenuRecipes::materialCost(connection, line.materialCode, branch);
        const double rowCost = moveQty * unitCost;
        // Read anew for each line, because an earlier line may have moved the same material. From
        // a stock of 5, taking 0.4 and then 0.6 stores balances 4.6 and 4.0; a single reading
        // before the loop would store 4.4 on the second row.
        const double before = MfgStock::onHand(connection, line.materialCode, branch);
        insert.addBindValue(today);
        insert.addBindValue(line.materialCode);
        insert.addBindValue(txType);
        insert.addBindValue(orderRef);
        insert.addBindValue(isOut ? 0.0 : moveQty);
        insert.addBindValue(isOut ? moveQty : 0.0);
        insert.addBindValue(isOut ? before - moveQty : before + moveQty);
        insert.addBindValue(unitCost);
        insert.addBindValue(rowCost);
        insert.addBindValue(note);
        insert.addBindValue(branch);
        if (!insert.exec())
            return moveRefused(insert.lastError().text());
        total += rowCost;
        IngredientLine done = line;
        // The returned copy carries the cost of the whole move, not of one portion: 0.2 per piece
        // x 3 portions at 5.0 gives 3.0.
        done.lineCost = rowCost;
        written.append(done);
    }
    if (!tx.commit())
        return moveRefused(tx.error());
    // Filled in only after the commit, so a caller never sees costs for rows that weren't stored.
    // The total is a sum of quantity times cost and isn't negated for returns; the direction shows
    // only in the ledger columns.
    result.ok = true;
    result.totalCost = total;
    result.lines = written;
    return result;
}

} // namespace Restaurant
