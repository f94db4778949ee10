/*
 * Keeps average purchase costs in step with stock movements. The full and the incremental rebuild
 * both hand their items to one ItemCost::Replayer and differ in how they pick them: the first
 * takes the costed items of the catalogue, the second a queue of changed ones. The incremental
 * path leans on ensureStockCostTracking, whose trigger counts deleted movements per item, since a
 * deleted row can no longer be found by reading the table. applyWeightedAverageCost folds a single
 * receipt into the current cost without a replay, and backfillSaleLineCosts steps through the
 * movements itself to price old sale lines.
 */
#include "data/databasemanager.h"
#include "data/schema/openschema.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/dataerrors.h"
#include "data/stock/itemcostreplay.h"
#include "data/stock/receiptreversal.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using DataErrors::fail;
using ItemCost::classifyMovement;
using ItemCost::CostReplay;
using ItemCost::MovementDirection;

} // namespace

// Sale lines stored before lines carried a cost get the running average cost at the
// moment of their sale, replayed from the item's movements, but only for items whose
// replay ends at the cost the catalogue holds: a replay that does not reproduce it is
// not trusted.
int DatabaseManager::backfillSaleLineCosts()
{
    struct PendingItem
    {
        int itemId;
        double purchasePrice;
    };
    std::vector<PendingItem> items;
    {
        QSqlQuery q(m_db);
        // DISTINCT gives one replay per item, however many of its sale lines lack a cost.
        if (!q.exec(QStringLiteral("SELECT DISTINCT sl.item_id, COALESCE(i.purchase_price, 0) "
                                   "FROM sale_lines sl JOIN items i ON i.id = sl.item_id "
                                   "WHERE sl.unit_cost IS NULL")))
            return 0;
        while (q.next())
            items.push_back({q.value(0).toInt(), q.value(1).toDouble()});
    }
    if (items.empty())
        return 0;

    const QString saleUpdatePrefix = QStringLiteral("SALE_UPDATE ");
    TransactionGuard tx(m_db);
    QSqlQuery movements(m_db);
    // Order matters: an average depends on what was in stock when each receipt came in. Undated
    // rows sort first, as 1970, and the id settles equal times.
    movements.prepare(QStringLiteral("SELECT qty, unit_cost, movement, note FROM stock_movements "
                                     "WHERE item_id=? ORDER BY datetime(COALESCE(created_at,'1970-01-01')), id"));
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral("UPDATE sale_lines SET unit_cost=? "
                                  "WHERE sale_id=? AND item_id=? AND unit_cost IS NULL"));

    int filled = 0;
    for (const PendingItem& item : items) {
        movements.addBindValue(item.itemId);
        if (!movements.exec())
            continue;

        CostReplay replay;
        QHash<QString, double> costAtSale;
        QStringList saleOrder;
        while (movements.next()) {
            const double qty = movements.value(0).toDouble();
            const double unitCost = movements.value(1).toDouble();
            const QString type = movements.value(2).toString().toUpper();
            switch (classifyMovement(qty, type, movements.value(3).toString())) {
            case MovementDirection::Incoming:
                replay.receive(std::fabs(qty), unitCost, type == QLatin1String("SALE_RETURN"));
                break;
            case MovementDirection::Outgoing: {
                // Goods taken back at cost undo a receipt at that unit cost instead of leaving at
                // the average, and they never count as a sale.
                if (ItemCost::takesBackAtCost(type, movements.value(3).toString())) {
                    replay.unreceive(std::fabs(qty), unitCost);
                    break;
                }
                replay.issue(std::fabs(qty));
                // Only OUT rows have their note read as a sale number; other outgoing types just
                // lower the replayed stock.
                if (type != QLatin1String("OUT"))
                    break;
                QString sale = movements.value(3).toString();
                if (sale.startsWith(saleUpdatePrefix))
                    sale = sale.mid(saleUpdatePrefix.size());
                // The first sale row of a document wins over later edit rows.
                if (!costAtSale.contains(sale)) {
                    costAtSale.insert(sale, replay.average);
                    saleOrder << sale;
                }
                break;
            }
            case MovementDirection::Skip:
                break;
            }
        }
        movements.finish();

        // With a catalogue cost of 12.50, a replay ending at 12.505 is accepted, while one ending
        // at 12.52 leaves the item's sale lines without a cost.
        if (replay.average <= 0 || std::fabs(replay.average - item.purchasePrice) > 0.01)
            continue;
        for (const QString& sale : std::as_const(saleOrder)) {
            // A sale that found no positive average keeps its NULL rather than being stored as
            // costing nothing.
            const double cost = costAtSale.value(sale);
            if (cost <= 0)
                continue;
            update.addBindValue(cost);
            update.addBindValue(sale);
            update.addBindValue(item.itemId);
            if (update.exec())
                filled += std::max(0, update.numRowsAffected());
        }
    }
    if (tx.isActive())
        tx.commit();
    return filled;
}

bool DatabaseManager::applyWeightedAverageCost(int itemId, double incomingQty, double incomingUnitCost,
                                               double oldStock, QString* err)
{
    // Written as a negated comparison so that NaN is refused too; a plain incomingQty <= 0 would
    // let it through.
    if (itemId <= 0 || !(incomingQty > 0))
        return fail(err, QStringLiteral("Invalid item or quantity for average cost."));
    const double unitCost = incomingUnitCost > 0 ? incomingUnitCost : 0.0;
    const QVariantMap item = getItem(itemId, false);
    if (item.isEmpty())
        return fail(err, QStringLiteral("Item not found."));

    // A negative oldStock asks for the stock to be read here. It must not include the incoming
    // quantity yet, or those units would weigh in twice.
    const double stock = oldStock >= 0 ? oldStock : branchStock(itemId, -1);
    const QVariantMap prices = itemBranchPrices(itemId, -1);
    const double currentCost = prices.contains(QStringLiteral("purchase_price"))
                                   ? prices.value(QStringLiteral("purchase_price")).toDouble()
                                   : item.value(QStringLiteral("purchase_price")).toDouble();

    const double total = stock + incomingQty;
    // With no stock on hand the incoming cost stands alone. Otherwise both are weighted by
    // quantity: 10 in stock at 5.00 and 5 received at 8.00 give (5*8 + 10*5) / 15 = 6.00.
    double newCost = unitCost;
    if (total > Money::kQtyEpsilon && stock > Money::kQtyEpsilon) {
        // Free goods do not dilute the average.
        if (unitCost <= 0 && currentCost > 0)
            newCost = currentCost;
        else
            newCost = (incomingQty * unitCost + stock * currentCost) / total;
    }
    if (!setBranchPurchasePrice(itemId, newCost))
        return fail(err, QStringLiteral("Could not update the purchase price."));
    return true;
}

bool DatabaseManager::recalculateItemWeightedAverageCost(int itemId, QString* err)
{
    if (itemId < 1)
        return fail(err, QStringLiteral("Invalid item id."));
    ItemCost::Replayer replayer(m_db, ItemCost::currentCostBranch());
    return replayer.replay(itemId, err);
}

int DatabaseManager::recalculateAllItemWeightedAverageCosts()
{
    // The ids are collected first, so the read is closed before the replays start writing.
    std::vector<int> ids;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id FROM items WHERE ") + QLatin1String(ItemCost::kCostedItemFilter)))
            return 0;
        while (q.next())
            ids.push_back(q.value(0).toInt());
    }
    // One transaction: each replay also writes its checkpoints. The statements are made
    // once for every item.
    TransactionGuard tx(m_db);
    ItemCost::Replayer replayer(m_db, ItemCost::currentCostBranch());
    int done = 0;
    for (int id : ids) {
        // An item whose replay fails is left out of the count and the others still run.
        if (replayer.replay(id))
            ++done;
    }
    if (tx.isActive())
        tx.commit();
    return done;
}

void DatabaseManager::ensureStockCostTracking()
{
    ItemCost::ensureTables(m_db);
    // An existing trigger must end the setup here: going on would delete the settings below at
    // each call and so force a full rebuild each time.
    const bool installed = OpenSchema::countOf(m_db, "trigger", {QStringLiteral("trg_stock_cost_deleted")}).value_or(0) > 0;
    if (installed)
        return;
    QSqlQuery q(m_db);
    // Deleted movements are remembered per item (with how many went), so the incremental
    // cost rebuild replays only those items instead of counting the whole table.
    const bool ok =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS stock_cost_changes ("
                              "item_id INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0)"))
        && q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_deleted AFTER DELETE ON stock_movements "
                                 "BEGIN INSERT INTO stock_cost_changes (item_id, deleted) VALUES (OLD.item_id, 1) "
                                 "ON CONFLICT(item_id) DO UPDATE SET deleted=deleted+1; END"));
    if (!ok) {
        qWarning() << "stock cost tracking:" << q.lastError().text();
        return;
    }
    // Deletions before now went unrecorded: the next run rebuilds everything.
    q.exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count')"));
}

int DatabaseManager::recalculateChangedItemWeightedAverageCosts()
{
    // What changed joins the queue (with what an interrupted background rebuild left in it),
    // and the queue is rebuilt whole, here and now, in one transaction.
    TransactionGuard tx(m_db);
    // Queueing comes before the replay so that this run's changes are in it; a negative result
    // stops before anything is rebuilt.
    if (ItemCost::queueChanges(m_db) < 0)
        return 0;
    ItemCost::Replayer replayer(m_db, ItemCost::currentCostBranch());
    const int done = ItemCost::replayQueued(m_db, replayer, [](int) { return true; });
    if (tx.isActive())
        tx.commit();
    return done;
}
