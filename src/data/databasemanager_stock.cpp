#include "data/databasemanager.h"

#include "data/transactionguard.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kQtyEpsilon = 1e-7;

enum class MovementDirection { Incoming, Outgoing, Skip };

// How a stock movement row counts in a cost replay. The quantity test comes first, so a
// positive "OUT" row counts as incoming. The back-fill takes a row as outgoing on its
// type or on a clearly negative quantity only.
MovementDirection classifyMovement(double qty, const QString& upperType)
{
    if (qty > kQtyEpsilon || upperType == QLatin1String("IN") || upperType == QLatin1String("SALE_RETURN")
        || (upperType.contains(QLatin1String("RETURN")) && !upperType.contains(QLatin1String("PURCHASE")))
        || (upperType.isEmpty() && qty > 0))
        return MovementDirection::Incoming;
    if (qty < -kQtyEpsilon || upperType == QLatin1String("OUT") || upperType == QLatin1String("PURCHASE_RETURN"))
        return MovementDirection::Outgoing;
    return MovementDirection::Skip;
}

// Running weighted average over one item's movements.
struct CostReplay
{
    double stock = 0;
    double average = 0;

    void receive(double quantity, double unitCost, bool saleReturn)
    {
        if (quantity <= 0)
            return;
        // Sale rows carry the selling price; a return booked far above the running cost
        // would inflate it.
        if (saleReturn && average > 0 && unitCost > 3 * average)
            unitCost = average;
        if (unitCost <= 0 && average > 0)
            unitCost = average;
        if (stock <= kQtyEpsilon) {
            stock = quantity;
            if (unitCost > 0)
                average = unitCost;
            return;
        }
        const double newStock = stock + quantity;
        if (unitCost > 0)
            average = (quantity * unitCost + stock * average) / newStock;
        stock = newStock;
    }

    void issue(double quantity) { stock = std::max(0.0, stock - quantity); }
};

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
            switch (classifyMovement(qty, type)) {
            case MovementDirection::Incoming:
                replay.receive(std::fabs(qty), unitCost, type == QLatin1String("SALE_RETURN"));
                break;
            case MovementDirection::Outgoing: {
                replay.issue(std::fabs(qty));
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

        if (replay.average <= 0 || std::fabs(replay.average - item.purchasePrice) > 0.01)
            continue;
        for (const QString& sale : std::as_const(saleOrder)) {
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
