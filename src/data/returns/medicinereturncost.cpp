/*
 * Brings the unit costs on a return's lines into agreement with what its medicine batch movements
 * say the goods cost. Both sides are totalled per item, and the gap, spread over the returned
 * units, is added to the item's lines. The totals are read from the tables, so the lines and
 * movements must be written before this runs on the same connection.
 */
#include "data/returns/medicinereturncost.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace MedicineReturnCost {

namespace {

// Quantities this close are the same; costs within a millionth of a unit.
constexpr double kReturnCostQtyTolerance = 0.0001;
constexpr double kReturnCostTolerance = 0.000001;

bool returnCostFail(QString* err, const QSqlQuery& q)
{
    if (err)
        *err = q.lastError().text();
    return false;
}

struct MovedBack
{
    double qty = 0;
    double cost = 0;
};

} // namespace

bool settle(const QSqlDatabase& db, const QString& returnInvoice, QString* err)
{
    if (returnInvoice.isEmpty())
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='medicine_batch_movements'")))
        return returnCostFail(err, q);
    // A database without the movements table has nothing to settle, which counts as success.
    if (!q.next())
        return true;
    q.finish();
    q.prepare(QStringLiteral("SELECT item_id, TOTAL(qty_delta), TOTAL(qty_delta * COALESCE(unit_cost,0)) FROM "
                             "medicine_batch_movements WHERE ref_type='SALE_RETURN' AND ref_id=? AND "
                             "movement_type='SALE_RETURN' GROUP BY item_id"));
    q.addBindValue(returnInvoice);
    if (!q.exec())
        return returnCostFail(err, q);
    QHash<int, MovedBack> moved;
    while (q.next())
        moved.insert(q.value(0).toInt(), {q.value(1).toDouble(), q.value(2).toDouble()});
    q.finish();
    if (moved.isEmpty())
        return true;
    q.prepare(QStringLiteral("SELECT item_id, TOTAL(qty), TOTAL(qty * COALESCE(unit_cost,0)) FROM sale_return_items "
                             "WHERE return_invoice=? GROUP BY item_id"));
    q.addBindValue(returnInvoice);
    if (!q.exec())
        return returnCostFail(err, q);
    QHash<int, double> shift; // per returned unit
    while (q.next()) {
        const auto back = moved.constFind(q.value(0).toInt());
        const double qty = q.value(1).toDouble();
        // An item is settled only if its whole returned quantity went through batches: with 10
        // returned and 6 moved, its lines keep their cost.
        if (back == moved.cend() || !(qty > kReturnCostQtyTolerance)
            || std::fabs(back->qty - qty) > kReturnCostQtyTolerance)
            continue;
        // Ten units costing 50 on the lines and 54 in the batches give a shift of 0.4 each.
        const double difference = back->cost - q.value(2).toDouble();
        if (std::fabs(difference) > kReturnCostTolerance * qty)
            shift.insert(q.value(0).toInt(), difference / qty);
    }
    q.finish();
    // Adding the shift keeps cost differences between lines of one item: 4 and 6 become 4.4 and
    // 6.4.
    q.prepare(QStringLiteral("UPDATE sale_return_items SET unit_cost=COALESCE(unit_cost,0)+? WHERE return_invoice=? "
                             "AND item_id=?"));
    for (auto it = shift.cbegin(); it != shift.cend(); ++it) {
        q.addBindValue(it.value());
        q.addBindValue(returnInvoice);
        q.addBindValue(it.key());
        if (!q.exec())
            return returnCostFail(err, q);
    }
    return true;
}

} // namespace MedicineReturnCost
