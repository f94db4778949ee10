/*
 * Moves single lines or a whole order through the kitchen's stages and puts unsent lines on a
 * kitchen ticket. updateOrderStatus, updateItemKitchenStatus and sendKot follow one path:
 * beginOrderWrite checks the order, a TransactionGuard opens, rows change, queueOrder runs, the
 * guard commits, and signals go out last. Line changes pass through changeItemStatus, which also
 * settles ingredients and, on a cancel, the totals, then lets deriveOrderStatus set the order's
 * status.
 */
#include "restaurant/restaurantservice.h"

#include "core/restaurantordercopy.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>

// The kitchen's side of an order. A line only moves forward ("Not Accepted", "Accepted",
// "Cooking", "Ready", "Served") or is cancelled, and only while its order runs: a kitchen
// press on a billed order must never reopen it, and a status the screens do not know is
// refused rather than stored. The order's status follows its live lines.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

// The place of a kitchen status on the line's road; -1 for a text that is none.
int kitchenRank(const QString& status)
{
    if (status == kNotAccepted)
        return 0;
    if (status == kAccepted)
        return 1;
    if (status == kCooking)
        return 2;
    if (status == kReady)
        return 3;
    if (status == kServed)
        return 4;
    // Cancelled ends here as well, so callers test for it before they compare ranks. So does an
    // empty stored status: at -1 it ranks below "Not Accepted" and may move to any known stage.
    return -1;
}

// Names the time column a move fills, or nothing for a status without one. Cooking shares
// accepted_at with Accepted, so a line sent straight to Cooking still gets an accept time.
QString stampColumn(const QString& status)
{
    if (status == kAccepted || status == kCooking)
        return QStringLiteral("accepted_at");
    if (status == kReady)
        return QStringLiteral("ready_at");
    if (status == kServed)
        return QStringLiteral("served_at");
    return QString();
}

void addWarning(QString* warning, const QString& text)
{
    if (!warning || text.isEmpty())
        return;
    if (!warning->isEmpty())
        warning->append(QLatin1Char('\n'));
    warning->append(text);
}

const QStringList& kitchenRights()
{
    static const QStringList rights{QStringLiteral("restaurant.kitchen"), QStringLiteral("restaurant.order.edit")};
    return rights;
}

} // namespace

// The gate to pass before an order is changed. The checks run from the caller's rights to the
// order's state, and the first refusal ends them. order may be null and is filled only when every
// check has passed.
bool RestaurantService::beginOrderWrite(int orderId, const QStringList& rights, const QString& closedMessage,
                                        QVariantMap* order, QString* err)
{
    int branch = 0;
    if (!beginWrite(rights, &branch, err))
        return false;
    const QVariantMap row = orderRow(orderId);
    if (row.isEmpty())
        return refuse(err, QStringLiteral("Order not found."));
    // An order with no branch (null or 0) can be written from any branch.
    const int owner = row.value(QStringLiteral("branch_id")).toInt();
    if (owner > 0 && owner != branch)
        return refuse(err, QStringLiteral("This order belongs to another branch."));
    if (isClosedStatus(row.value(QStringLiteral("status")).toString()))
        return refuse(err, closedMessage);
    if (order)
        *order = row;
    return true;
}

// Reads the lines as they stand in the database, so it must run after a line's UPDATE. Lines
// without a status are left out along with the cancelled ones.
bool RestaurantService::deriveOrderStatus(int orderId, QString* err)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT kitchen_status FROM rst_order_items WHERE order_id=? AND kitchen_status IS NOT NULL "
                             "AND kitchen_status<>'Cancelled'"));
    q.addBindValue(orderId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    QStringList live;
    while (q.next())
        live << q.value(0).toString();
    // The status every device and the server give an order's live lines (restaurantordercopy.h).
    const QString status = RestaurantOrderCopy::runningStatus(live);
    // With no status to give, the order keeps the one it has, and that counts as success.
    if (status.isEmpty())
        return true;
    // IS NOT compares nulls too, so an order with a null status gets one, while an order already
    // at this status is not touched and keeps its updated_at.
    q.prepare(QStringLiteral("UPDATE rst_orders SET status=?, updated_at=datetime('now','localtime') "
                             "WHERE id=? AND status IS NOT ?"));
    q.addBindValue(status);
    q.addBindValue(orderId);
    q.addBindValue(status);
    return q.exec() || refuse(err, q.lastError().text());
}

// Opens no transaction: the caller must hold one and not commit on false, because the line may
// already be updated when the totals or the order's status fail. Ingredient trouble goes to
// warning and does not stop the move.
bool RestaurantService::changeItemStatus(int orderItemId, const QString& status, const QString& reason, int* orderId,
                                         QString* warning, QString* err)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT order_id, kitchen_status FROM rst_order_items WHERE id=?"));
    q.addBindValue(orderItemId);
    if (!q.exec() || !q.next())
        return refuse(err, QStringLiteral("Order item not found."));
    const int order = q.value(0).toInt();
    const QString before = q.value(1).toString();
    q.finish();
    if (orderId)
        *orderId = order;
    if (status != kCancelled && kitchenRank(status) < 0)
        return refuse(err, QStringLiteral("Unknown kitchen status: %1").arg(status));
    // Comes before the test for an unchanged status, so cancelling a cancelled line is refused
    // rather than accepted as a repeat.
    if (before == kCancelled)
        return refuse(err, QStringLiteral("This line is cancelled."));
    // A repeated press succeeds without a new time stamp or another ingredient move.
    if (status == before)
        return true;
    // Skipping ahead is allowed: Not Accepted (0) to Ready (3) passes, Ready (3) to Cooking (2) is
    // refused. Cancelled ranks -1 and would fail here, hence the exemption.
    if (status != kCancelled && kitchenRank(status) < kitchenRank(before))
        return refuse(err, QStringLiteral("A line cannot go back from \"%1\" to \"%2\".").arg(before, status));

    const QString stamp = stampColumn(status);
    QString sql = QStringLiteral("UPDATE rst_order_items SET kitchen_status=?, updated_at=datetime('now','localtime')");
    if (!stamp.isEmpty())
        sql += QStringLiteral(", %1=datetime('now','localtime')").arg(stamp);
    if (status == kCancelled)
        sql += QStringLiteral(", cancel_reason=?");
    sql += QStringLiteral(" WHERE id=?");
    q.prepare(sql);
    q.addBindValue(status);
    if (status == kCancelled)
        q.addBindValue(reason);
    q.addBindValue(orderItemId);
    if (!q.exec())
        return refuse(err, q.lastError().text());

    QString why;
    // Both statuses count, since a line may skip Accepted. One that passes through both is not
    // charged twice: consumeForOrderItem does nothing once the line is marked.
    if ((status == kAccepted || status == kCooking) && consumeTiming() == QLatin1String("accept")) {
        if (!consumeForOrderItem(orderItemId, &why))
            addWarning(warning, why);
    }
    // The row now says Cancelled, so the earlier status is handed over: it decides between return
    // and waste. The totals also need the row updated first, as they sum the lines that are not
    // cancelled.
    if (status == kCancelled) {
        if (!reverseForOrderItem(orderItemId, before, &why))
            addWarning(warning, why);
        // A rejected line is no longer billed.
        if (!recalcOrderTotals(order, err))
            return false;
    }
    return deriveOrderStatus(order, err);
}

// Sets the order's own status and leaves its lines alone, so the next line change may replace it
// through deriveOrderStatus.
bool RestaurantService::updateOrderStatus(int orderId, const QString& status, QString* err)
{
    if (status == kCompleted || status == kCancelled)
        return refuse(err, QStringLiteral("Use Complete or Cancel to close an order."));
    if (status != kPending && status != kCooking && status != kReady && status != kServed)
        return refuse(err, QStringLiteral("Unknown order status: %1").arg(status));
    if (!beginOrderWrite(orderId, kitchenRights(), QStringLiteral("Order is already closed."), nullptr, err))
        return false;
    TransactionGuard tx(db(), QStringLiteral("rst_order_status"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE rst_orders SET status=?, updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(status);
    q.addBindValue(orderId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    if (!queueOrder(orderId, err))
        return false;
    if (!tx.commit())
        return refuse(err, tx.error());
    emit orderChanged(orderId);
    return true;
}

// On true, err is not necessarily empty: it carries the ingredient warning of a move that was
// saved. Callers must judge by the return value.
bool RestaurantService::updateItemKitchenStatus(int orderItemId, const QString& status, const QString& reason,
                                                QString* err)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT order_id FROM rst_order_items WHERE id=?"));
    q.addBindValue(orderItemId);
    if (!q.exec() || !q.next())
        return refuse(err, QStringLiteral("Order item not found."));
    const int orderId = q.value(0).toInt();
    q.finish();
    if (!beginOrderWrite(orderId, kitchenRights(), QStringLiteral("Order is already closed."), nullptr, err))
        return false;

    TransactionGuard tx(db(), QStringLiteral("rst_kitchen_status"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    QString warning;
    if (!changeItemStatus(orderItemId, status, reason, nullptr, &warning, err))
        return false;
    if (!queueOrder(orderId, err))
        return false;
    if (!tx.commit())
        return refuse(err, tx.error());
    if (err)
        *err = warning;
    emit orderChanged(orderId);
    emit kitchenUpdated();
    return true;
}

// Returns the ticket number, or an empty string with the reason in err. An empty station takes the
// waiting lines of all stations.
QString RestaurantService::sendKot(int orderId, const QString& station, QString* err)
{
    static const QStringList rights{QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.order.edit"),
                                    QStringLiteral("restaurant.kitchen")};
    if (!beginOrderWrite(orderId, rights, QStringLiteral("Order is already closed."), nullptr, err))
        return {};
    // A null QString would be bound as SQL NULL; the test ?='' would then not be true and no line
    // would match.
    const QString s = station.isNull() ? QStringLiteral("") : station;
    const QSqlDatabase connection = db();
    QSqlQuery q(connection);
    // Shared by the count and the update, so both pick lines by the same rule: not yet on a ticket
    // and not cancelled, a null status included. The station is bound twice, for the empty test
    // and for the match.
    const QString waiting = QStringLiteral(" FROM rst_order_items WHERE order_id=? AND COALESCE(kot_no,'')='' "
                                           "AND kitchen_status IS NOT 'Cancelled' AND (?='' OR kitchen_station=?)");
    q.prepare(QStringLiteral("SELECT COUNT(*)") + waiting);
    q.addBindValue(orderId);
    q.addBindValue(s);
    q.addBindValue(s);
    if (!q.exec() || !q.next()) {
        refuse(err, q.lastError().text());
        return {};
    }
    if (q.value(0).toInt() == 0) {
        refuse(err, QStringLiteral("Nothing new to send to the kitchen."));
        return {};
    }
    q.finish();

    TransactionGuard tx(connection, QStringLiteral("rst_send_kot"));
    if (!tx.isActive()) {
        refuse(err, tx.error());
        return {};
    }
    QString kotNo;
    q.prepare(QStringLiteral("INSERT INTO rst_kots (kot_no, order_id, station) VALUES (?,?,?)"));
    // A drawn number that is already taken fails as a duplicate and another is drawn. Any other
    // error, or a duplicate on the last attempt, ends the call.
    for (int attempt = 0; attempt < kNumberAttempts && kotNo.isEmpty(); ++attempt) {
        const QString drawn = nextKotNo();
        if (drawn.isEmpty()) {
            refuse(err, DatabaseManager::numberSeriesFullMessage());
            return {};
        }
        q.addBindValue(drawn);
        q.addBindValue(orderId);
        q.addBindValue(s);
        if (q.exec())
            kotNo = drawn;
        else if (!isUniqueFailure(q) || attempt + 1 == kNumberAttempts) {
            refuse(err, q.lastError().text());
            return {};
        }
    }
    // Cuts off the FROM part, as an UPDATE names its table itself. The ticket number is bound
    // first, then the three values of the condition.
    q.prepare(QStringLiteral("UPDATE rst_order_items SET kot_no=?, sent_at=datetime('now','localtime'), "
                             "updated_at=datetime('now','localtime')")
              + waiting.mid(waiting.indexOf(QLatin1String(" WHERE"))));
    q.addBindValue(kotNo);
    q.addBindValue(orderId);
    q.addBindValue(s);
    q.addBindValue(s);
    if (!q.exec()) {
        refuse(err, q.lastError().text());
        return {};
    }
    if (!queueOrder(orderId, err))
        return {};
    if (!tx.commit()) {
        refuse(err, tx.error());
        return {};
    }
    emit kitchenUpdated();
    return kotNo;
}

} // namespace Restaurant
