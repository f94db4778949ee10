#pragma once

// The restaurant's changes made apart on two devices that move dishes, as the modules' random
// day (modulesrun.h) draws them: what each device does, from the open orders the device that
// moves them holds.

#include <QJsonArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace ModulesRun::OrderDraws {

// The open orders (placed, not billed, cancelled or merged away) and how many live dishes
// each holds, oldest first: rows "<order no>|<dishes>".
inline const QString kOpenOrderDishes = QStringLiteral(
    "SELECT o.order_no, COUNT(*) FROM rst_orders o JOIN rst_order_items oi ON oi.order_id=o.id AND "
    "oi.kitchen_status<>'Cancelled' WHERE o.status NOT IN ('Completed','Cancelled') GROUP BY o.id ORDER BY o.id");

struct MovedApart
{
    QString change; // the waiter's: a dish of an order taken to another quantity
    QString move;   // the cashier's: that order merged into another, or a dish of it split off
};

// How many takeaways of a dish and another the moving device places first, so that two open
// orders hold two dishes or more to merge and split (a shop's day holds few open orders).
inline int ordersToPlace(const QJsonArray& openOrders)
{
    int held = 0;
    for (const QJsonValue& row : openOrders)
        held += row.toString().section(QLatin1Char('|'), 1, 1).toInt() >= 2;
    return std::max(0, 2 - held);
}

// A dish's quantity changed on one device while another merges its order into another open
// order or splits one of its dishes off to an order of its own (the one changed, more often
// than not); nothing when no open order can be merged or split.
inline MovedApart changedWhileMoved(const QJsonArray& openOrders, QRandomGenerator& rng)
{
    QStringList orders;
    QList<int> dishes;
    for (const QJsonValue& row : openOrders) {
        const QStringList cells = row.toString().split(QLatin1Char('|'));
        if (cells.size() == 2 && cells.value(1).toInt() > 0) {
            orders << cells.value(0);
            dishes << cells.value(1).toInt();
        }
    }
    const bool merge = rng.bounded(2) == 0;
    MovedApart drawn;
    if (merge) {
        if (orders.size() < 2)
            return {};
        const int away = int(rng.bounded(int(orders.size())));
        const int into = (away + 1 + int(rng.bounded(int(orders.size()) - 1))) % int(orders.size());
        drawn.move = QStringLiteral("rstmerge %1 %2").arg(orders.at(into), orders.at(away));
        drawn.change = QStringLiteral("rstqty %1 %2 %3")
                           .arg(orders.at(away))
                           .arg(1 + int(rng.bounded(dishes.at(away))))
                           .arg(1 + int(rng.bounded(4)));
        return drawn;
    }
    // A split leaves a dish in the order it splits.
    QList<int> splittable;
    for (int i = 0; i < orders.size(); ++i)
        if (dishes.at(i) >= 2)
            splittable << i;
    if (splittable.isEmpty())
        return {};
    const int order = splittable.at(int(rng.bounded(int(splittable.size()))));
    const int off = 1 + int(rng.bounded(dishes.at(order)));
    const int changed = rng.bounded(3) ? off : 1 + int(rng.bounded(dishes.at(order)));
    drawn.move = QStringLiteral("rstsplit %1 %2").arg(orders.at(order)).arg(off);
    drawn.change = QStringLiteral("rstqty %1 %2 %3").arg(orders.at(order)).arg(changed).arg(1 + int(rng.bounded(4)));
    return drawn;
}

} // namespace ModulesRun::OrderDraws
