/*
 * Rewrites the stored rows of placed orders and their lines through bound SQL on the service's
 * connection. Each public operation passes beginOrderWrite before it opens a TransactionGuard, and
 * a failure on the way returns before the commit, so rows and stock moves made inside it are not
 * committed. Line changes come first; totals and the order's record follow in the same
 * transaction, and signals go out after the commit. Refusals travel back through err, which
 * cancelling, adding and editing also use to hand back a stock warning on success. Splitting and
 * merging move existing lines between orders instead of consuming ingredients again.
 */
#include "restaurant/restaurantservice.h"

#include "core/money.h"

#include "core/ids.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantservice_p.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Changing a running order: cancelling it, adding lines, editing its list, splitting it and
// merging orders. Each change is one transaction with the order's record for the other
// devices, and the stored totals always match the lines when it commits (the order is
// billed at its stored grand total). What the kitchen has done is respected: more of an
// accepted line becomes a new ticket line, and ingredients already taken are given back or
// written off by the shop's policy.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

const QString kNotModifiable = QStringLiteral("Order cannot be modified.");

// A line as stored before an edit. updateOrderItems compares the requested quantity with it and
// works out VAT, cost and stock differences from it.
struct KeptLine
{
    int itemId = 0;
    double qty = 0.0;
    double unitPrice = 0.0;
    // The VAT amount of the whole line, not a rate.
    double vat = 0.0;
    // Ingredient cost of all the line's portions together, so it has to be scaled when the
    // quantity changes.
    double costSnapshot = 0.0;
    QString status;
    // True once the line's ingredients have been taken from stock. Only such lines need ledger
    // moves when their quantity changes.
    bool consumed = false;
};

// Returns the order's uncancelled lines keyed by line id. A QHash keeps no order, so the ids are
// also appended to the optional list in ascending order for callers that walk them. An empty
// result means an order without live lines only when *ok is true; after a failed query it is empty
// too.
QHash<int, KeptLine> liveLines(const QSqlDatabase& db, int orderId, QList<int>* order, bool* ok)
{
    QHash<int, KeptLine> out;
    QSqlQuery q(db);
    // IS NOT is SQLite's null-aware comparison: a line with a NULL kitchen_status counts as live,
    // where <> would leave it out.
    q.prepare(QStringLiteral("SELECT id, item_id, qty, unit_price, vat, kitchen_status, ingredient_consumed, "
                             "cost_snapshot FROM rst_order_items WHERE order_id=? "
                             "AND kitchen_status IS NOT 'Cancelled' ORDER BY id"));
    q.addBindValue(orderId);
    *ok = q.exec();
    while (*ok && q.next()) {
        KeptLine line;
        line.itemId = q.value(1).toInt();
        line.qty = q.value(2).toDouble();
        line.unitPrice = q.value(3).toDouble();
        line.vat = q.value(4).toDouble();
        line.status = q.value(5).toString();
        line.consumed = q.value(6).toInt() != 0;
        line.costSnapshot = q.value(7).toDouble();
        out.insert(q.value(0).toInt(), line);
        if (order)
            order->append(q.value(0).toInt());
    }
    return out;
}

// Live lines' amount before VAT: what a discount is shared by.
bool liveAmount(const QSqlDatabase& db, int orderId, double* amount)
{
    QSqlQuery q(db);
    // SUM over no rows gives NULL; COALESCE turns that into 0, so an order without live lines has
    // an amount of zero.
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(qty*unit_price),0) FROM rst_order_items WHERE order_id=? "
                             "AND kitchen_status IS NOT 'Cancelled'"));
    q.addBindValue(orderId);
    if (!q.exec() || !q.next())
        return false;
    *amount = q.value(0).toDouble();
    return true;
}

// The source's discount shared between the two bills of a split by what each now holds,
// to the cent, so the two discounts add up to the one the guests were given and neither
// bill is taken below nothing.
bool shareSplitDiscount(const QSqlDatabase& db, const QVariantMap& source, int newId, QString* err)
{
    const double discount = source.value(QStringLiteral("discount")).toDouble();
    // Nothing has to be written here: copyOrderHeader already gave the new order a discount of 0.
    if (discount <= 0.0)
        return true;
    double kept = 0.0;
    double moved = 0.0;
    // Both amounts are read from the stored lines, so this must run after the lines have moved and
    // before the totals are recalculated.
    if (!liveAmount(db, source.value(QStringLiteral("id")).toInt(), &kept) || !liveAmount(db, newId, &moved))
        return refuse(err, db.lastError().text());
    const double whole = kept + moved;
    // With a discount of 10, 60 kept and 30 moved, the new order gets 10 * 30 / 90, rounded to
    // 3.33. When neither bill has an amount, the share is 0, which also avoids dividing by zero.
    const double share = whole > 0.0 ? Money::cents(discount * moved / whole) : 0.0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE rst_orders SET discount=? WHERE id=?"));
    // The source keeps the remainder by subtraction (10 - 3.33 = 6.67). Rounding both shares
    // separately could lose or add a cent.
    for (const auto& [id, value] : {std::pair<int, double>{newId, share},
                                    std::pair<int, double>{source.value(QStringLiteral("id")).toInt(), discount - share}}) {
        q.addBindValue(value);
        q.addBindValue(id);
        if (!q.exec())
            return refuse(err, q.lastError().text());
    }
    return true;
}

} // namespace

// Shared ending of adding and editing lines. The caller opens the transaction and passes it by
// reference, so a false return from here leaves all the caller's work uncommitted as well.
// queueOrder runs after the totals and the status have been brought up to date.
bool RestaurantService::finishLineChange(int orderId, TransactionGuard& tx, const QString& warning, QString* err)
{
    if (!recalcOrderTotals(orderId, err) || !deriveOrderStatus(orderId, err) || !queueOrder(orderId, err))
        return false;
    if (!tx.commit())
        return refuse(err, tx.error());
    // On success err carries the warning, or an empty string. Callers must therefore judge the
    // outcome by the return value and not by whether err has text.
    if (err)
        *err = warning;
    // Emitted after the commit, so a listener that reads the order again finds the finished
    // change.
    emit orderChanged(orderId);
    emit kitchenUpdated();
    return true;
}

// Cancels every live line first and then the order itself, in one transaction. The lines stay in
// the table as cancelled rows.
bool RestaurantService::cancelOrder(int orderId, const QString& reason, QString* err)
{
    QVariantMap order;
    if (!beginOrderWrite(orderId, {QStringLiteral("restaurant.order.delete")},
                         QStringLiteral("Only a running order can be cancelled."), &order, err))
        return false;
    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_cancel_order"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    bool read = false;
    QList<int> ids;
    // Just the ids are needed here, so the returned map is dropped. The list is complete before
    // any line changes, and no query is left open over rows being updated.
    liveLines(connection, orderId, &ids, &read);
    if (!read)
        return refuse(err, connection.lastError().text());
    QString warning;
    // Each line goes through changeItemStatus with the order's reason. One line that cannot be
    // cancelled stops the whole cancellation, while warnings are collected for the caller.
    for (const int id : std::as_const(ids)) {
        if (!changeItemStatus(id, kCancelled, reason, nullptr, &warning, err))
            return false;
    }
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("UPDATE rst_orders SET status='Cancelled', cancel_reason=?, cancel_device=?, "
                             "updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(reason);
    q.addBindValue(SessionInfo::current().deviceId);
    q.addBindValue(orderId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    // The status was set explicitly above, so deriveOrderStatus is not called here as it is in
    // finishLineChange.
    if (!recalcOrderTotals(orderId, err) || !queueOrder(orderId, err))
        return false;
    if (!tx.commit())
        return refuse(err, tx.error());
    if (err)
        *err = warning;
    emit orderChanged(orderId);
    emit kitchenUpdated();
    return true;
}

bool RestaurantService::addItemsToOrder(int orderId, const QList<QVariantMap>& lines, QString* err)
{
    // An empty list succeeds at once, before rights or the order's state are checked, and emits no
    // signal.
    if (lines.isEmpty())
        return true;
    if (!beginOrderWrite(orderId, {QStringLiteral("restaurant.order.edit")}, kNotModifiable, nullptr, err))
        return false;
    if (!checkOrderLines(lines, err))
        return false;
    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_add_lines"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    QList<int> added;
    if (!insertOrderLines(orderId, lines, &added, err))
        return false;
    QString warning;
    // Ingredients are taken here only when the shop consumes at placing. Otherwise the new lines
    // wait for a later step; completeOrder takes whatever is still unconsumed at billing.
    if (consumeTiming() == QLatin1String("place")) {
        // As at placing: with blocking on, a short ingredient refuses the whole addition.
        const bool blocking = blockOnLowStock();
        for (const int id : std::as_const(added)) {
            QString why;
            if (consumeForOrderItem(id, &why))
                continue;
            // Returning before the commit drops the lines inserted above together with any
            // ingredients already taken for them.
            if (blocking)
                return refuse(err, why);
            warning = why;
        }
    }
    return finishLineChange(orderId, tx, warning, err);
}

// The list is the whole order as wanted, not a set of changes. Entries naming a live line by
// order_item_id adjust its quantity, entries without a match become new lines, and live lines that
// are not listed get cancelled. An incomplete list therefore removes dishes.
bool RestaurantService::updateOrderItems(int orderId, const QList<QVariantMap>& lines, QString* err,
                                         const QVariantMap& customer)
{
    QVariantMap order;
    if (!beginOrderWrite(orderId, {QStringLiteral("restaurant.order.edit")}, kNotModifiable, &order, err))
        return false;
    if (lines.isEmpty())
        return refuse(err, QStringLiteral("Order must keep at least one item. Use Delete / Cancel to remove the whole "
                                          "order."));
    for (const QVariantMap& line : lines) {
        // A missing quantity counts as 1. The fallback of -1 makes an unusable number end in the
        // same refusal as a negative one. Zero passes this check.
        const double qty = finiteNumber(line.value(QStringLiteral("qty"), 1.0), -1.0);
        if (qty < 0.0)
            return refuse(err, QStringLiteral("Quantity cannot be negative."));
    }
    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_edit_lines"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    bool read = false;
    QList<int> existingOrder;
    // Read once before anything is written, so the comparisons below use the quantities from
    // before the edit.
    const QHash<int, KeptLine> existing = liveLines(connection, orderId, &existingOrder, &read);
    if (!read)
        return refuse(err, connection.lastError().text());
    const QString ref = order.value(QStringLiteral("order_no")).toString();
    const bool giveBackAfterAccept = cancelAfterAcceptPolicy() == QLatin1String("return");

    QList<QVariantMap> newLines;
    QSet<int> kept;
    QSqlQuery q(connection);
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("order_item_id")).toInt();
        // An entry becomes a new line when it has no id, when its id is not a live line of this
        // order, or when the id was already used in this list. Two entries with id 7 thus give one
        // adjusted line and one new line, instead of the second overwriting the first.
        if (itemId <= 0 || !existing.contains(itemId) || kept.contains(itemId)) {
            QVariantMap fresh = line;
            fresh.remove(QStringLiteral("order_item_id"));
            newLines.append(fresh);
            continue;
        }
        // Marked before the quantity is compared, because an unchanged line must also escape the
        // cancelling loop further down.
        kept.insert(itemId);
        const KeptLine& old = existing.value(itemId);
        const double newQty = finiteNumber(line.value(QStringLiteral("qty"), 1.0), 1.0);
        // Quantity is all that is taken from the entry for a matched line. When it is the same
        // within the tolerance, the row is not written at all.
        if (std::fabs(newQty - old.qty) < kQtyTolerance)
            continue;
        // An accepted line of 2 raised to 5 stays at 2, and a new line of 3 is added. Reductions
        // do not enter here and are handled below for any status.
        if (newQty > old.qty && old.status != kNotAccepted) {
            // The kitchen has the line: the extra portions go to it as a line of their own.
            QVariantMap extra = line;
            extra.remove(QStringLiteral("order_item_id"));
            extra.insert(QStringLiteral("qty"), newQty - old.qty);
            newLines.append(extra);
            continue;
        }
        const double oldAmount = old.qty * old.unitPrice;
        // The rate is worked back from the stored amounts. Two portions at 100 with VAT 10 give
        // 5%; at three portions the amount is 300, the VAT 15 and the line total 315. A line
        // without an amount has no rate to recover and gets VAT 0.
        const double vatPct = oldAmount > 0.0 ? old.vat / oldAmount * 100.0 : 0.0;
        const double newAmount = newQty * old.unitPrice;
        const double newVat = newAmount * vatPct / 100.0;
        q.prepare(QStringLiteral("UPDATE rst_order_items SET qty=?, vat=?, line_total=?, "
                                 "updated_at=datetime('now','localtime') WHERE id=?"));
        q.addBindValue(newQty);
        q.addBindValue(newVat);
        q.addBindValue(newAmount + newVat);
        q.addBindValue(itemId);
        if (!q.exec())
            return refuse(err, q.lastError().text());
        // Nothing has left stock for this line yet, so there is nothing to correct in the ledger.
        if (!old.consumed)
            continue;
        // Portions taken off a line were not sold: their ingredients go back, and what the
        // kitchen had started on is booked out again as waste (once, never on top of the
        // consumption). A move that fails fails the edit whole.
        ConsumeResult moved;
        if (newQty < old.qty) {
            const double d = old.qty - newQty;
            // An accepted line cut from 3 to 1 reverses two portions of sale consumption. Unless
            // the policy is to return them, the same two are then booked as waste, so they count
            // as waste and no longer as sold.
            const bool wasted = old.status != kNotAccepted && !giveBackAfterAccept;
            moved = applyLedgerMove(old.itemId, d, ref, QStringLiteral("Sale Consume Reverse"), false, false,
                                    wasted ? QStringLiteral("Quantity reduced after kitchen accept")
                                           : QStringLiteral("Quantity reduced"));
            if (moved.ok && wasted)
                moved = applyLedgerMove(old.itemId, d, ref, QStringLiteral("Waste"), true, false,
                                        QStringLiteral("Quantity reduced after kitchen accept"));
        } else {
            // Reached only for a line the kitchen has not accepted, since an increase on an
            // accepted one became a separate line above. Only the additional portions are
            // consumed.
            moved = applyLedgerMove(old.itemId, newQty - old.qty, ref, QStringLiteral("Sale Consume"), true, false,
                                    QString());
        }
        if (!moved.ok)
            return refuse(err, moved.error);
        // The line's snapshot is what its ingredients cost for the portions it now holds.
        q.prepare(QStringLiteral("UPDATE rst_order_items SET cost_snapshot=?, updated_at=datetime('now','localtime') "
                                 "WHERE id=?"));
        // An increase adds the cost of the extra portions just taken. A reduction scales the old
        // snapshot: 90 for three portions becomes 30 for one.
        q.addBindValue(newQty > old.qty ? old.costSnapshot + moved.totalCost
                                        : (old.qty > 0.0 ? old.costSnapshot * newQty / old.qty : 0.0));
        q.addBindValue(itemId);
        if (!q.exec())
            return refuse(err, q.lastError().text());
    }
    QString warning;
    // This list was read before the edit, so lines inserted below can never be cancelled by it.
    for (const int itemId : std::as_const(existingOrder)) {
        if (kept.contains(itemId))
            continue;
        if (!changeItemStatus(itemId, kCancelled, QStringLiteral("Removed from order (edited)"), nullptr, &warning,
                              err))
            return false;
    }
    if (!newLines.isEmpty()) {
        if (!checkOrderLines(newLines, err))
            return false;
        QList<int> added;
        if (!insertOrderLines(orderId, newLines, &added, err))
            return false;
        if (consumeTiming() == QLatin1String("place")) {
            for (const int id : std::as_const(added)) {
                QString why;
                if (!consumeForOrderItem(id, &why))
                    warning = why;
            }
        }
    }
    // An empty map leaves the stored customer alone. Otherwise all three fields are overwritten
    // together, so a caller must pass the id and type along with the name; a blank name is stored
    // as Walk-In.
    if (!customer.isEmpty()) {
        const QString name = customer.value(QStringLiteral("customer_name")).toString().trimmed();
        q.prepare(QStringLiteral("UPDATE rst_orders SET customer_id=?, customer_name=?, customer_type=?, "
                                 "updated_at=datetime('now','localtime') WHERE id=?"));
        q.addBindValue(customer.value(QStringLiteral("customer_id")).toString());
        q.addBindValue(name.isEmpty() ? QStringLiteral("Walk-In") : name);
        q.addBindValue(customer.value(QStringLiteral("customer_type")).toString());
        q.addBindValue(orderId);
        if (!q.exec())
            return refuse(err, q.lastError().text());
    }
    return finishLineChange(orderId, tx, warning, err);
}

// Creates an order from another's header and returns its row id, or 0 on failure. It gets its own
// number, token and uuid, while the money columns start at 0 for the caller to fill once lines
// have moved. It opens no transaction itself; splitOrder calls it inside one.
int RestaurantService::copyOrderHeader(int sourceId, QString* err)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "INSERT INTO rst_orders (order_no, token_no, order_type, source, customer_id, customer_name, customer_type, "
        "waiter_id, waiter_name, table_id, table_name, persons, status, subtotal, discount, vat, service_charge_pct, "
        "service_charge, grand_total, notes, counter_id, created_by, branch_id, uuid, updated_at) "
        "SELECT ?, ?, order_type, source, customer_id, customer_name, customer_type, waiter_id, waiter_name, "
        "table_id, table_name, persons, status, 0, 0, 0, service_charge_pct, 0, 0, notes, counter_id, created_by, "
        "branch_id, ?, datetime('now','localtime') FROM rst_orders WHERE id=?"));
    // A uniqueness failure is answered by asking for a fresh order number, token and uuid, up to
    // kNumberAttempts times. Any other database error ends the loop, as repeating it would not
    // help.
    for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
        const QString orderNo = nextOrderNo();
        if (orderNo.isEmpty()) {
            refuse(err, DatabaseManager::numberSeriesFullMessage());
            return 0;
        }
        q.addBindValue(orderNo);
        q.addBindValue(nextTokenNo());
        q.addBindValue(Ids::newUuid());
        q.addBindValue(sourceId);
        if (q.exec())
            return q.lastInsertId().toInt();
        if (!isUniqueFailure(q))
            break;
    }
    refuse(err, q.lastError().text());
    return 0;
}

// Each move pairs a line id with the quantity to take from it. Returns the new order's id, or 0
// when nothing was split.
int RestaurantService::splitOrder(int orderId, const QList<std::pair<int, double>>& moves, QString* err,
                                  int newTableId)
{
    if (moves.isEmpty()) {
        refuse(err, QStringLiteral("Select at least one item."));
        return 0;
    }
    // A split opens a new order, so it needs the right to take orders as well.
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.order.create")}, &branch, err))
        return 0;
    QVariantMap order;
    if (!beginOrderWrite(orderId, {QStringLiteral("restaurant.order.edit")}, QStringLiteral("Order cannot be split."),
                         &order, err))
        return 0;
    // Guests moving to another table take seats there, as a new order would.
    if (newTableId > 0 && newTableId != order.value(QStringLiteral("table_id")).toInt()) {
        QVariantMap table;
        if (!usableTable(newTableId, branch, &table, err))
            return 0;
        // An empty order type is treated as dine-in. The seat check uses the source's full number
        // of persons, because the copied header carries that same number to the new order.
        const QString type = order.value(QStringLiteral("order_type")).toString();
        if ((type.isEmpty() || type == QLatin1String("DineIn"))
            && !checkFreeSeats(newTableId, table.value(QStringLiteral("name")).toString(),
                               order.value(QStringLiteral("persons")).toInt(), err))
            return 0;
    }
    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_split_order"));
    if (!tx.isActive()) {
        refuse(err, tx.error());
        return 0;
    }
    // The header has to exist first: the moved lines need its id.
    const int newId = copyOrderHeader(orderId, err);
    if (newId <= 0)
        return 0;
    QSqlQuery q(connection);
    if (newTableId > 0 && newTableId != order.value(QStringLiteral("table_id")).toInt()) {
        q.prepare(QStringLiteral("UPDATE rst_orders SET table_id=?, table_name=? WHERE id=?"));
        q.addBindValue(newTableId);
        q.addBindValue(tableById(newTableId).value(QStringLiteral("name")).toString());
        q.addBindValue(newId);
        if (!q.exec()) {
            refuse(err, q.lastError().text());
            return 0;
        }
    }

    for (const auto& [itemId, requested] : moves) {
        // Asking for the order id as well skips lines of other orders and cancelled ones. Rows are
        // read anew for each move, so if a line is listed twice, the second move sees only what
        // the first left behind.
        q.prepare(QStringLiteral("SELECT qty, unit_price, vat, cost_snapshot FROM rst_order_items WHERE id=? "
                                 "AND order_id=? AND kitchen_status IS NOT 'Cancelled'"));
        q.addBindValue(itemId);
        q.addBindValue(orderId);
        if (!q.exec()) {
            refuse(err, q.lastError().text());
            return 0;
        }
        if (!q.next())
            continue;
        const double qty = q.value(0).toDouble();
        const double price = q.value(1).toDouble();
        const double vat = q.value(2).toDouble();
        const double snapshot = q.value(3).toDouble();
        q.finish();
        // A request for 5 out of 3 moves 3. Zero, negative and non-finite requests move nothing
        // and are skipped.
        const double moved = std::isfinite(requested) ? qMin(requested, qty) : 0.0;
        if (moved <= 0.0)
            continue;
        if (qty - moved < kQtyTolerance) {
            // The whole line goes: only where it is changes, so a change of it made apart
            // meets the move instead of being taken back by it.
            q.prepare(QStringLiteral("UPDATE rst_order_items SET order_id=?, moved_at=%1 WHERE id=?").arg(kLineMovedNow));
            q.addBindValue(newId);
            q.addBindValue(itemId);
            if (!q.exec()) {
                refuse(err, q.lastError().text());
                return 0;
            }
            continue;
        }
        // VAT and cost are divided by this share. For 4 portions at 50 with VAT 20 and cost 80,
        // moving 1 gives 0.25: the new line gets VAT 5, total 55 and cost 20, and the old one
        // keeps VAT 15, total 165 and cost 60.
        const double r = moved / qty;
        // The copy keeps the kitchen status, its times and ingredient_consumed. The moved portions
        // are therefore not consumed a second time at billing, and no ledger move is needed. The
        // uuid is new because this is now a separate row.
        q.prepare(QStringLiteral(
            "INSERT INTO rst_order_items (order_id, item_id, name, portion, qty, unit_price, vat, line_total, "
            "modifiers, notes, kot_no, kitchen_station, kitchen_status, sent_at, accepted_at, ready_at, served_at, "
            "ingredient_consumed, cost_snapshot, uuid, updated_at, moved_at) SELECT ?, item_id, name, portion, ?, "
            "unit_price, ?, ?, modifiers, notes, kot_no, kitchen_station, kitchen_status, sent_at, accepted_at, ready_at, "
            "served_at, ingredient_consumed, ?, ?, datetime('now','localtime'), %1 FROM rst_order_items WHERE id=?")
                      .arg(kLineMovedNow));
        q.addBindValue(newId);
        q.addBindValue(moved);
        q.addBindValue(r * vat);
        q.addBindValue(moved * price + r * vat);
        q.addBindValue(r * snapshot);
        q.addBindValue(Ids::newUuid());
        q.addBindValue(itemId);
        if (!q.exec()) {
            refuse(err, q.lastError().text());
            return 0;
        }
        const double restVat = vat - r * vat;
        q.prepare(QStringLiteral("UPDATE rst_order_items SET qty=?, vat=?, line_total=?, cost_snapshot=?, "
                                 "updated_at=datetime('now','localtime') WHERE id=?"));
        q.addBindValue(qty - moved);
        q.addBindValue(restVat);
        q.addBindValue((qty - moved) * price + restVat);
        q.addBindValue((1.0 - r) * snapshot);
        q.addBindValue(itemId);
        if (!q.exec()) {
            refuse(err, q.lastError().text());
            return 0;
        }
    }

    // Tells whether an order still has something to bill: at least one uncancelled line with a
    // quantity above zero.
    const auto holdsLive = [&](int id, bool* ok) {
        QSqlQuery c(connection);
        c.prepare(QStringLiteral("SELECT 1 FROM rst_order_items WHERE order_id=? AND qty>0 "
                                 "AND kitchen_status IS NOT 'Cancelled' LIMIT 1"));
        c.addBindValue(id);
        *ok = c.exec();
        return *ok && c.next();
    };
    bool ok = false;
    // Checked after the moves because requests may have been capped or skipped on the way.
    // Returning 0 here leaves the new header and all moves uncommitted.
    if (!holdsLive(orderId, &ok)) {
        refuse(err, ok ? QStringLiteral("Leave at least one item in the original order.") : q.lastError().text());
        return 0;
    }
    if (!holdsLive(newId, &ok)) {
        refuse(err, ok ? QStringLiteral("Nothing was moved to the new order.") : q.lastError().text());
        return 0;
    }
    // Comes after the moves, whose amounts it reads, and before the totals below, so that both
    // bills are recalculated with their own discount already stored.
    if (!shareSplitDiscount(connection, order, newId, err))
        return 0;
    if (!recalcOrderTotals(orderId, err) || !recalcOrderTotals(newId, err) || !deriveOrderStatus(orderId, err)
        || !deriveOrderStatus(newId, err) || !queueOrder(orderId, err) || !queueOrder(newId, err))
        return 0;
    if (!tx.commit()) {
        refuse(err, tx.error());
        return 0;
    }
    emit orderChanged(orderId);
    emit orderChanged(newId);
    emit kitchenUpdated();
    return newId;
}

// The first id in the list is the order that survives and keeps its number; the others hand over
// their lines and are closed as cancelled.
bool RestaurantService::mergeOrders(const QList<int>& orderIds, QString* err)
{
    if (orderIds.size() < 2)
        return refuse(err, QStringLiteral("Select two or more orders to merge."));
    // A repeated first id would make the loop below treat the receiving order as one to close,
    // cancelling the order that had just received the lines.
    if (QSet<int>(orderIds.begin(), orderIds.end()).size() != orderIds.size())
        return refuse(err, QStringLiteral("An order can be merged only once."));
    // The merged orders are closed, so merging needs the right to cancel orders too.
    if (!beginWrite({QStringLiteral("restaurant.order.delete")}, nullptr, err))
        return false;
    // Every order of the list must be a running order of this branch.
    for (const int id : orderIds) {
        if (!beginOrderWrite(id, {QStringLiteral("restaurant.order.edit")},
                             QStringLiteral("Only running orders can be merged."), nullptr, err))
            return false;
    }
    const int target = orderIds.first();
    // Read before the loop because each closed order stores this number, not the row id, in its
    // cancel reason and in merged_into.
    const QString targetNo = orderRow(target).value(QStringLiteral("order_no")).toString();
    const QSqlDatabase connection = db();
    // The merged bill charges one service charge on all its lines: orders told different
    // charges would have their guests' lines priced anew without a word, so they are not
    // merged until they charge the same.
    {
        QSqlQuery rates(connection);
        // One placeholder is generated per order, so three orders give ?,?,? and the ids are still
        // bound as values. Comparing the lowest with the highest rate finds any difference in a
        // single query; a missing rate counts as 0.
        rates.prepare(QStringLiteral("SELECT MIN(COALESCE(service_charge_pct,0)), MAX(COALESCE(service_charge_pct,0)) "
                                     "FROM rst_orders WHERE id IN (%1)")
                          .arg(QStringList(orderIds.size(), QStringLiteral("?")).join(QLatin1Char(','))));
        for (const int id : orderIds)
            rates.addBindValue(id);
        if (!rates.exec() || !rates.next())
            return refuse(err, rates.lastError().text());
        // The small margin lets rates pass that differ only by floating-point noise. Rates of 10
        // and 12.5 are refused, with both shown in the message.
        if (rates.value(1).toDouble() - rates.value(0).toDouble() > 0.0001)
            return refuse(err, QStringLiteral("These orders charge different service charges (%1% and %2%). "
                                              "Give them the same service charge before merging.")
                                   .arg(QString::number(rates.value(0).toDouble(), 'g', 6),
                                        QString::number(rates.value(1).toDouble(), 'g', 6)));
    }
    TransactionGuard tx(connection, QStringLiteral("rst_merge_orders"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    QSqlQuery q(connection);
    // The guests of the closed orders stay seated: the receiving order now holds them, so
    // the tables they sat at are not offered to anyone else while the bill runs.
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(persons),0) FROM rst_orders WHERE id IN (%1) AND id<>? "
                             "AND table_id>0")
                  .arg(QStringList(orderIds.size(), QStringLiteral("?")).join(QLatin1Char(','))));
    // Bound in the order of the placeholders: the ids of the IN list first, then the receiving
    // order that is left out of the sum.
    for (const int id : orderIds)
        q.addBindValue(id);
    q.addBindValue(target);
    if (!q.exec() || !q.next())
        return refuse(err, q.lastError().text());
    // Only orders seated at a table count. If the receiving order has 4 persons and the others 2
    // and 3, it ends with 9; without a table of its own, its number stays as it was.
    const int movedPersons = q.value(0).toInt();
    q.finish();
    if (movedPersons > 0) {
        QSqlQuery seat(connection);
        seat.prepare(QStringLiteral("UPDATE rst_orders SET persons=COALESCE(persons,0)+? WHERE id=? AND table_id>0"));
        seat.addBindValue(movedPersons);
        seat.addBindValue(target);
        if (!seat.exec())
            return refuse(err, seat.lastError().text());
    }
    // Starts at 1 because index 0 is the receiving order.
    for (int i = 1; i < orderIds.size(); ++i) {
        const int id = orderIds.at(i);
        // The lines move as they are: a quantity changed on another device meanwhile stays
        // its change.
        q.prepare(QStringLiteral("UPDATE rst_order_items SET order_id=?, moved_at=%1 WHERE order_id=?").arg(kLineMovedNow));
        q.addBindValue(target);
        q.addBindValue(id);
        if (!q.exec())
            return refuse(err, q.lastError().text());
        // The discount given to the guests of a merged order goes with their lines: the
        // bill that now holds them owes what they were told.
        q.prepare(QStringLiteral("UPDATE rst_orders SET discount=COALESCE(discount,0)+(SELECT COALESCE(m.discount,0) "
                                 "FROM rst_orders m WHERE m.id=?) WHERE id=?"));
        // The first id names the order giving its discount, the second the one receiving it: 5
        // plus 3 becomes 8. This must run before the next statement, which sets the closed order's
        // discount to 0.
        q.addBindValue(id);
        q.addBindValue(target);
        if (!q.exec())
            return refuse(err, q.lastError().text());
        q.prepare(QStringLiteral("UPDATE rst_orders SET status='Cancelled', cancel_reason=?, merged_into=?, "
                                 "cancel_device=?, subtotal=0, discount=0, vat=0, service_charge=0, grand_total=0, "
                                 "updated_at=datetime('now','localtime') WHERE id=?"));
        // The closed order's amounts are zeroed along with this, since its lines are now billed by
        // the receiving order and would otherwise be counted in both.
        q.addBindValue(QStringLiteral("Merged into #") + targetNo);
        q.addBindValue(targetNo);
        q.addBindValue(SessionInfo::current().deviceId);
        q.addBindValue(id);
        if (!q.exec())
            return refuse(err, q.lastError().text());
        if (!queueOrder(id, err))
            return false;
    }
    // The receiving order is recalculated once, after the loop, when all lines and discounts have
    // arrived.
    if (!recalcOrderTotals(target, err) || !deriveOrderStatus(target, err) || !queueOrder(target, err))
        return false;
    if (!tx.commit())
        return refuse(err, tx.error());
    // The closed orders are announced too, so that views showing them can refresh.
    for (const int id : orderIds)
        emit orderChanged(id);
    emit kitchenUpdated();
    return true;
}

} // namespace Restaurant
