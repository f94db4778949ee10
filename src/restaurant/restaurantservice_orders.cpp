/*
 * Places orders and moves the ingredients of single lines in and out of stock. placeOrder makes
 * its checks first, then inside one transaction inserts the header under a fresh number, adds the
 * lines, totals them, takes ingredients where the setting asks for it and queues the record;
 * signals follow the commit. consumeForOrderItem and reverseForOrderItem also serve the kitchen's
 * status changes. They share the line's ingredient_consumed mark, which keeps a repeated call from
 * moving stock twice.
 */
#include "restaurant/restaurantservice.h"

#include "core/ids.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantrecords.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>

// Placing an order, and taking or giving back the ingredients of one of its lines. An order
// is placed whole or not at all: its number, token, lines, totals, the ingredients taken at
// placing and its record for the other devices commit together.

namespace Restaurant {

using namespace ServiceDetail;

// Passes at once when seats are not enforced. A count below 1 is taken as 1, so persons=0 still
// needs a free seat and is refused at a table with 0 left.
bool RestaurantService::checkFreeSeats(int tableId, const QString& tableName, int persons, QString* err) const
{
    if (!enforceSeats())
        return true;
    const int seated = qMax(1, persons);
    const int available = tableAvailableSeats(tableId);
    if (available >= seated)
        return true;
    return refuse(err, QStringLiteral("Table %1 has only %2 seat(s) available (you selected %3 persons).")
                           .arg(tableName)
                           .arg(available)
                           .arg(seated));
}

// Returns the new order's id, or 0 with the reason in err. The failing paths return before the
// commit and before the signals, and a new step has to keep to that.
int RestaurantService::placeOrder(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    if (lines.isEmpty()) {
        refuse(err, QStringLiteral("Add at least one item."));
        return 0;
    }
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.order.create")}, &branch, err))
        return 0;

    if (!checkOrderLines(lines, err))
        return 0;
    const double discount = finiteNumber(header.value(QStringLiteral("discount")));
    // A 0 sent in the header stands; the shop's default applies only when the key is absent.
    const double chargePct = header.contains(QStringLiteral("service_charge_pct"))
                                 ? finiteNumber(header.value(QStringLiteral("service_charge_pct")))
                                 : defaultServiceChargePct();
    if (discount < 0.0 || chargePct < 0.0) {
        refuse(err, QStringLiteral("Discount and service charge cannot be negative."));
        return 0;
    }

    const int tableId = header.value(QStringLiteral("table_id")).toInt();
    const QString orderType = textOr(header, "order_type", QStringLiteral("DineIn"));
    const int persons = header.contains(QStringLiteral("persons")) ? header.value(QStringLiteral("persons")).toInt() : 1;
    QVariant tableName = textOrNull(header, "table_name");
    // Without a positive id there is no table to check, and the header's table name is used as it
    // came. With one, the table's own name fills in only where the header's is blank.
    if (tableId > 0) {
        QVariantMap table;
        if (!usableTable(tableId, branch, &table, err))
            return 0;
        if (tableName.toString().trimmed().isEmpty())
            tableName = table.value(QStringLiteral("name")).toString();
        if (orderType == QLatin1String("DineIn")
            && !checkFreeSeats(tableId, table.value(QStringLiteral("name")).toString(), persons, err))
            return 0;
    }

    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_place_order"));
    if (!tx.isActive()) {
        refuse(err, tx.error());
        return 0;
    }

    QSqlQuery q(connection);
    // Subtotal, VAT, service charge and grand total start at 0 because the lines do not exist yet;
    // recalcOrderTotals fills them in below.
    q.prepare(QStringLiteral(
        "INSERT INTO rst_orders (order_no, token_no, order_type, source, customer_id, customer_name, customer_type, "
        "waiter_id, waiter_name, table_id, table_name, persons, status, subtotal, discount, vat, service_charge_pct, "
        "service_charge, grand_total, notes, counter_id, created_by, branch_id, uuid, updated_at) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,'Pending',0,?,0,?,0,0,?,?,?,?,?,datetime('now','localtime'))"));
    int orderId = 0;
    QString orderNo;
    // Number, token and uuid are drawn anew on each attempt. Only a unique failure is retried, and
    // on the last attempt that is reported too. An empty number means the series is full and ends
    // the call at once.
    for (int attempt = 0; attempt < kNumberAttempts && orderId == 0; ++attempt) {
        orderNo = nextOrderNo();
        if (orderNo.isEmpty()) {
            refuse(err, DatabaseManager::numberSeriesFullMessage());
            return 0;
        }
        q.addBindValue(orderNo);
        q.addBindValue(nextTokenNo());
        q.addBindValue(orderType);
        q.addBindValue(textOr(header, "source", QStringLiteral("pos")));
        q.addBindValue(textOrNull(header, "customer_id"));
        q.addBindValue(textOr(header, "customer_name", QStringLiteral("Walk-In")));
        q.addBindValue(textOr(header, "customer_type", QStringLiteral("Walk In")));
        q.addBindValue(header.value(QStringLiteral("waiter_id")).toInt());
        q.addBindValue(textOrNull(header, "waiter_name"));
        q.addBindValue(tableId);
        q.addBindValue(tableName);
        q.addBindValue(persons);
        q.addBindValue(discount);
        q.addBindValue(chargePct);
        q.addBindValue(textOrNull(header, "notes"));
        q.addBindValue(header.value(QStringLiteral("counter_id")).toInt());
        q.addBindValue(textOrNull(header, "created_by"));
        q.addBindValue(branch);
        q.addBindValue(Ids::newUuid());
        if (q.exec()) {
            orderId = q.lastInsertId().toInt();
        } else if (!isUniqueFailure(q) || attempt + 1 == kNumberAttempts) {
            refuse(err, q.lastError().text());
            return 0;
        }
    }

    if (!insertOrderLines(orderId, lines, nullptr, err))
        return 0;
    // Sums the lines from the database, so it must follow insertOrderLines.
    if (!recalcOrderTotals(orderId, err))
        return 0;

    // With blocking on, the first line that cannot be consumed refuses the whole order, even if
    // earlier lines went through. With it off the order stands and that line stays unmarked.
    if (consumeTiming() == QLatin1String("place")) {
        const bool blocking = blockOnLowStock();
        QList<int> itemIds;
        q.prepare(QStringLiteral("SELECT id FROM rst_order_items WHERE order_id=? ORDER BY id"));
        q.addBindValue(orderId);
        if (q.exec()) {
            while (q.next())
                itemIds.append(q.value(0).toInt());
        }
        for (const int itemId : itemIds) {
            QString why;
            if (!consumeForOrderItem(itemId, &why) && blocking) {
                refuse(err, why);
                return 0;
            }
        }
    }

    if (!queueOrder(orderId, err))
        return 0;
    if (!tx.commit()) {
        refuse(err, tx.error());
        return 0;
    }
    emit orderChanged(orderId);
    emit kitchenUpdated();
    return orderId;
}

// Reads each line with the same reader and default VAT as insertOrderLines, so the figures checked
// are the figures stored. Stops at the first refusal. An empty list passes, which is why
// placeOrder tests for that itself.
bool RestaurantService::checkOrderLines(const QList<QVariantMap>& lines, QString* err) const
{
    const double defaultVat = defaultVatPercent();
    for (const QVariantMap& line : lines) {
        const QString refusal = placedLineRefusal(readPlacedLine(line, defaultVat), line);
        if (!refusal.isEmpty())
            return refuse(err, refusal);
    }
    return true;
}

// Neither checks the lines nor touches the order's totals: placeOrder runs checkOrderLines before
// it and recalcOrderTotals after it. newIds, when given, gets the new ids appended in the order of
// the lines.
bool RestaurantService::insertOrderLines(int orderId, const QList<QVariantMap>& lines, QList<int>* newIds, QString* err)
{
    const double defaultVat = defaultVatPercent();
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO rst_order_items (order_id, item_id, name, portion, qty, unit_price, vat, "
                             "line_total, modifiers, notes, kitchen_station, kitchen_status, uuid, updated_at, moved_at) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?,'Not Accepted',?,datetime('now','localtime'),%1)")
                  .arg(kLineMovedNow));
    for (const QVariantMap& line : lines) {
        const PlacedLine p = readPlacedLine(line, defaultVat);
        // VAT comes on top of the price: 2 at 150 with 5 percent give an amount of 300, a vat of
        // 15 and a line_total of 315.
        const double amount = p.qty * p.unitPrice;
        const double vat = amount * p.vatPercent / 100.0;
        q.addBindValue(orderId);
        q.addBindValue(p.itemId);
        q.addBindValue(textOrNull(line, "name"));
        q.addBindValue(textOrNull(line, "portion"));
        q.addBindValue(p.qty);
        q.addBindValue(p.unitPrice);
        q.addBindValue(vat);
        q.addBindValue(amount + vat);
        q.addBindValue(textOrNull(line, "modifiers"));
        q.addBindValue(textOrNull(line, "notes"));
        q.addBindValue(textOrNull(line, "kitchen_station"));
        q.addBindValue(Ids::newUuid());
        if (!q.exec())
            return refuse(err, q.lastError().text());
        if (newIds)
            newIds->append(q.lastInsertId().toInt());
    }
    return true;
}

// Takes a line's ingredients once. While the mark is 0 it moves the stock and sets the mark to 1;
// later calls return true without a move. After a failure the mark is still 0, so another call
// tries again.
bool RestaurantService::consumeForOrderItem(int orderItemId, QString* err)
{
    const QSqlDatabase connection = db();
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("SELECT oi.item_id, oi.qty, oi.ingredient_consumed, o.order_no FROM rst_order_items oi "
                             "LEFT JOIN rst_orders o ON o.id=oi.order_id WHERE oi.id=?"));
    q.addBindValue(orderItemId);
    if (!q.exec() || !q.next())
        return refuse(err, QStringLiteral("Order item not found."));
    if (q.value(2).toInt() != 0)
        return true;
    const int itemId = q.value(0).toInt();
    const double qty = q.value(1).toDouble();
    const QString orderNo = q.value(3).toString();
    q.finish();

    // The move and the line's mark together, or neither.
    TransactionGuard tx(connection, QStringLiteral("rst_consume_line"));
    // The callers hold a transaction of their own and may still commit it after a false return
    // from here, so a failed take must leave before this guard's commit.
    if (!tx.isActive())
        return refuse(err, tx.error());
    const ConsumeResult moved = applyLedgerMove(itemId, qty, orderNo, QStringLiteral("Sale Consume"), true,
                                                blockOnLowStock(), QString());
    if (!moved.ok)
        return refuse(err, moved.error);
    q.prepare(QStringLiteral("UPDATE rst_order_items SET ingredient_consumed=1, cost_snapshot=?, "
                             "updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(moved.totalCost);
    q.addBindValue(orderItemId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    return tx.commit() || refuse(err, tx.error());
}

// statusBefore has to come from the caller: when changeItemStatus calls, the row already reads
// Cancelled and no longer tells how far the kitchen had got.
bool RestaurantService::reverseForOrderItem(int orderItemId, const QString& statusBefore, QString* err)
{
    const QSqlDatabase connection = db();
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("SELECT oi.item_id, oi.qty, oi.ingredient_consumed, o.order_no FROM rst_order_items oi "
                             "LEFT JOIN rst_orders o ON o.id=oi.order_id WHERE oi.id=?"));
    q.addBindValue(orderItemId);
    // Nothing was taken for this line, so there is nothing to give back and no waste to book, even
    // if the kitchen had started on it.
    if (!q.exec() || !q.next() || q.value(2).toInt() == 0)
        return true;
    const int itemId = q.value(0).toInt();
    const double qty = q.value(1).toDouble();
    const QString orderNo = q.value(3).toString();
    q.finish();

    TransactionGuard tx(connection, QStringLiteral("rst_reverse_line"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    // A cancelled line was not sold: what it took goes back against its consumption. What
    // the kitchen had started on and throws away (the shop's default after an accept) is
    // then booked out again as waste, so the ingredients leave the stock once, as waste,
    // and never twice.
    const bool wasted = statusBefore != kNotAccepted && cancelAfterAcceptPolicy() != QLatin1String("return");
    // For a line of qty 2 cancelled while Cooking, under a policy other than "return", the
    // ingredients for 2 go back and the same amount goes out as waste, so the stock ends where it
    // stood before the cancel. From Not Accepted, or under "return", only the first move is
    // booked.
    const ConsumeResult back = applyLedgerMove(itemId, qty, orderNo, QStringLiteral("Sale Consume Reverse"), false,
                                               false,
                                               wasted ? QStringLiteral("Cancelled after kitchen accept")
                                                      : QStringLiteral("Cancel/return before kitchen accept"));
    if (!back.ok)
        return refuse(err, back.error);
    if (wasted) {
        // Passes false where consumeForOrderItem passes blockOnLowStock(), so the shop's setting
        // is not applied to the waste.
        const ConsumeResult waste = applyLedgerMove(itemId, qty, orderNo, QStringLiteral("Waste"), true, false,
                                                    QStringLiteral("Cancelled after kitchen accept"));
        if (!waste.ok)
            return refuse(err, waste.error);
    }
    // Cleared under the same guard as the moves. Left at 1, the mark would let another reversal
    // put the ingredients back again.
    q.prepare(QStringLiteral("UPDATE rst_order_items SET ingredient_consumed=0, updated_at=datetime('now','localtime') "
                             "WHERE id=?"));
    q.addBindValue(orderItemId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    return tx.commit() || refuse(err, tx.error());
}

// The order writes call this before they commit, so a failure here can still refuse the whole
// change.
bool RestaurantService::queueOrder(int orderId, QString* err)
{
    return Records::queueOrder(db(), orderId, err);
}

} // namespace Restaurant
