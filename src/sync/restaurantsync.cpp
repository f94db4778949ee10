/*
 * Writes pulled floors, tables, orders and recipe links into the local restaurant tables, and
 * queues local records for sending. applyRemote picks the record's key and passes it to the
 * function for its type; a record that names a branch, floor, table, item or merge target not here
 * fails with a text saying it will retry. Floors, tables and recipe links are overwritten unless
 * the local copy is newer. An order is merged with the copy here instead: header, lines and the
 * figures of the orders touched are written in one transaction. The other way, queueLocalChanges
 * sends listed repaired sales in batches, and requeueAll queues the records of the selected branch
 * again.
 */
#include "sync/restaurantsync.h"

#include "core/restaurantordercopy.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/stocksql.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantrecipes.h"
#include "restaurant/restaurantrecords.h"
#include "restaurant/restaurantschema.h"
#include "sync/pullframe.h"
#include "sync/restaurantmeetings.h"
#include "sync/syncrecordsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <cmath>
#include <optional>

namespace RestaurantSync {

namespace {

// Each name is both a table in SQLite and a record type as it travels. A changed name would break
// the SQL built from it and the choice made in applyRemote.
const QString kFloors = QStringLiteral("rst_floors");
const QString kTables = QStringLiteral("rst_tables");
const QString kOrders = QStringLiteral("rst_orders");
const QString kRecipeLinks = QStringLiteral("rst_menu_recipe");
// How long the queueing of repaired sales waits for the write lock another connection holds.
constexpr int kLockWaitMs = 40;

// Returns false in every case, so a caller can set the text and leave in one statement. `error`
// may be null.
bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QSqlDatabase appDb()
{
    return DatabaseManager::instance().database();
}

QString text(const QVariantMap& p, const char* key)
{
    return p.value(QLatin1String(key)).toString();
}

// The fallback serves for a missing key and for a value that is no number. A table without `seats`
// thus gets 4, while a `seats` of 0 stays 0 and applyTable refuses it.
int intOf(const QVariantMap& p, const char* key, int fallback = 0)
{
    bool ok = false;
    const int v = p.value(QLatin1String(key)).toInt(&ok);
    return ok ? v : fallback;
}

// NaN and infinity read as 0, like a missing value, so they do not reach the money columns or the
// sums made from them.
double numberOf(const QVariantMap& p, const char* key)
{
    bool ok = false;
    const double v = p.value(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// A missing key and a null both become a SQL NULL of text type, while an empty text stays an empty
// text.
QVariant nullableText(const QVariantMap& p, const char* key)
{
    const QVariant v = p.value(QLatin1String(key));
    return v.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
}

// The local row id of `table` whose `column` holds `value`; 0 when none, -1 on failure.
int localId(const QString& table, const QString& column, const QString& value)
{
    // An empty value is answered without a query, so it cannot match a row whose column happens to
    // be empty. Callers use this for optional links, such as a table without a floor.
    if (value.isEmpty())
        return 0;
    // The table and column names go into the SQL as they are, so they must be names fixed in this
    // code; only the value is bound.
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("SELECT id FROM %1 WHERE %2=?").arg(table, column));
    q.addBindValue(value);
    if (!q.exec())
        return -1;
    return q.next() ? q.value(0).toInt() : 0;
}

// The branch a pulled floor, table or order belongs to here: 0 for a row of every branch,
// -1 when it names a branch this device does not know yet.
int owningBranch(QVariantMap payload, bool mayBeShared)
{
    if (mayBeShared && payload.value(QStringLiteral("all_branches")).toInt() == 1)
        return 0;
    // The payload is taken by value, so what resolveBranch does to it stays in this function. Its
    // branch_id is read only after the answer Resolved.
    const PullFrame::BranchDirectory& dir = PullFrame::branchDirectory();
    switch (PullFrame::resolveBranch(payload, dir)) {
    case PullFrame::BranchResolution::Resolved:
        return payload.value(QStringLiteral("branch_id")).toInt();
    case PullFrame::BranchResolution::Unresolved:
        return -1;
    case PullFrame::BranchResolution::NoBranch:
        break;
    }
    // The record names no branch. A floor or table is then of every branch, but an order must
    // belong to one: with a single live branch here it goes there, with none or with two the
    // answer is -1 and the order waits.
    if (mayBeShared)
        return 0;
    return dir.live.size() == 1 ? dir.live.first() : -1;
}

// Whether the local copy is newer than the pulled one (both "yyyy-MM-dd HH:mm:ss" texts).
bool localIsNewer(const QString& table, int id, const QString& remoteUpdatedAt)
{
    // The form has a fixed width with the largest unit first, so comparing the texts compares the
    // times. Equal times, an empty pulled time or a failed read give false, and the pulled copy is
    // then written.
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("SELECT COALESCE(updated_at,'') FROM %1 WHERE id=?").arg(table));
    q.addBindValue(id);
    return q.exec() && q.next() && !remoteUpdatedAt.isEmpty() && q.value(0).toString() > remoteUpdatedAt;
}

// Runs one statement with its values in placeholder order and turns a failure into false plus the
// database's text. After a SELECT the caller reads the rows from the same `q`.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error)
{
    if (StockSql::run(q, sql, binds))
        return true;
    return failWith(error, q.lastError().text());
}

// Compared exactly, case included. applyOrder refuses an order with any other status before it
// writes anything.
bool isKnownOrderStatus(const QString& s)
{
    static const QSet<QString> known{QStringLiteral("Pending"), QStringLiteral("Cooking"), QStringLiteral("Ready"),
                                     QStringLiteral("Served"),  QStringLiteral("Completed"), QStringLiteral("Cancelled")};
    return known.contains(s);
}

// The statuses of a line, not of an order: Accepted and Not Accepted exist only here, Pending and
// Completed only for orders.
bool isKnownKitchenStatus(const QString& s)
{
    static const QSet<QString> known{QStringLiteral("Not Accepted"), QStringLiteral("Accepted"),
                                     QStringLiteral("Cooking"),      QStringLiteral("Ready"),
                                     QStringLiteral("Served"),       QStringLiteral("Cancelled")};
    return known.contains(s);
}

bool isClosed(const QString& s)
{
    return s == QLatin1String("Completed") || s == QLatin1String("Cancelled");
}

// The name, the branch and the row are settled before the one write, so a refused floor changes
// nothing. A newer local copy is kept and the answer is still true, since there is nothing to wait
// for.
bool applyFloor(const QString& uuid, const QVariantMap& p, QString* error)
{
    const QString name = text(p, "name").trimmed();
    if (name.isEmpty())
        return failWith(error, QStringLiteral("Floor %1 has no name.").arg(uuid));
    const int branch = owningBranch(p, true);
    if (branch < 0)
        return failWith(error, QStringLiteral("Floor %1 is waiting for its branch to arrive; will retry.").arg(uuid));
    const int id = localId(kFloors, QStringLiteral("uuid"), uuid);
    if (id < 0)
        return failWith(error, appDb().lastError().text());
    if (id > 0 && localIsNewer(kFloors, id, text(p, "updated_at")))
        return true;
    QSqlQuery q(appDb());
    // Both statements share this list and add their own last value, the row id or the uuid, so
    // their columns must keep this order. A floor that does not say whether it is active counts as
    // active.
    const QVariantList values{name, intOf(p, "sort_order"), intOf(p, "active", 1) == 0 ? 0 : 1, branch,
                              nullableText(p, "updated_at")};
    if (id > 0)
        return run(q, QStringLiteral("UPDATE rst_floors SET name=?, sort_order=?, active=?, branch_id=?, updated_at=? "
                                     "WHERE id=?"),
                   values + QVariantList{id}, error);
    return run(q, QStringLiteral("INSERT INTO rst_floors (name, sort_order, active, branch_id, updated_at, uuid) "
                                 "VALUES (?,?,?,?,?,?)"),
               values + QVariantList{uuid}, error);
}

// Follows applyFloor's steps, with the floor as one more record that must be here first.
bool applyTable(const QString& uuid, const QVariantMap& p, QString* error)
{
    const QString name = text(p, "name").trimmed();
    const int seats = intOf(p, "seats", 4);
    if (name.isEmpty() || seats < 1)
        return failWith(error, QStringLiteral("Table %1 needs a name and at least one seat.").arg(uuid));
    const int floor = localId(kFloors, QStringLiteral("uuid"), text(p, "floor_uuid"));
    // A table may stand without a floor and gets floor 0. A floor that is named but not found
    // makes the table wait instead, as writing 0 would lose the link.
    if (floor <= 0 && !text(p, "floor_uuid").isEmpty())
        return failWith(error, QStringLiteral("Table %1 is waiting for its floor to arrive; will retry.").arg(uuid));
    const int branch = owningBranch(p, true);
    if (branch < 0)
        return failWith(error, QStringLiteral("Table %1 is waiting for its branch to arrive; will retry.").arg(uuid));
    const int id = localId(kTables, QStringLiteral("uuid"), uuid);
    if (id < 0)
        return failWith(error, appDb().lastError().text());
    if (id > 0 && localIsNewer(kTables, id, text(p, "updated_at")))
        return true;
    QString status = text(p, "status");
    if (status.isEmpty())
        status = QStringLiteral("Available");
    QSqlQuery q(appDb());
    const QVariantList values{qMax(0, floor), name, seats, intOf(p, "active", 1) == 0 ? 0 : 1, status,
                              intOf(p, "sort_order"), branch, nullableText(p, "updated_at")};
    if (id > 0)
        return run(q, QStringLiteral("UPDATE rst_tables SET floor_id=?, name=?, seats=?, active=?, status=?, "
                                     "sort_order=?, branch_id=?, updated_at=? WHERE id=?"),
                   values + QVariantList{id}, error);
    return run(q, QStringLiteral("INSERT INTO rst_tables (floor_id, name, seats, active, status, sort_order, branch_id, "
                                 "updated_at, uuid) VALUES (?,?,?,?,?,?,?,?,?)"),
               values + QVariantList{uuid}, error);
}

// The pulled lines, checked before anything is written.
bool checkLines(const QVariantList& items, QString* error)
{
    // One bad line refuses the whole order. A quantity of 0 passes; a negative, infinite or
    // missing one does not, and a missing kitchen status fails as an empty text. An order without
    // lines passes.
    for (const QVariant& v : items) {
        const QVariantMap line = v.toMap();
        const QString status = text(line, "kitchen_status");
        bool qtyOk = false;
        const double qty = line.value(QStringLiteral("qty")).toDouble(&qtyOk);
        if (!isKnownKitchenStatus(status) || !qtyOk || !std::isfinite(qty) || qty < 0.0)
            return failWith(error, QStringLiteral("A line of the order has an unknown kitchen status or quantity."));
    }
    return true;
}

// The order here as it travels (restaurantrecords.h): what a pulled copy is merged with.
QJsonObject orderCopyHere(int orderId)
{
    // An empty object stands for an order not held here. merge gets it when the order arrives for
    // the first time, and placeLines tests for it with isEmpty.
    return orderId > 0 ? QJsonObject::fromVariantMap(Restaurant::Records::orderPayload(appDb(), orderId)) : QJsonObject();
}

// The figures and the running status of an order here, from its lines here by the rule every
// device and the server keep. Its time stays the copy's: this is no change of its own.
bool settleOrderHere(int orderId, QString* error)
{
    // Reads the order's discount and service percentage, sums its live lines, and writes the
    // figures and status that result. An order no longer here counts as settled.
    QSqlQuery q(appDb());
    if (!run(q, QStringLiteral("SELECT status, COALESCE(merged_into,''), COALESCE(discount,0), "
                               "COALESCE(service_charge_pct,0) FROM rst_orders WHERE id=?"),
             {orderId}, error))
        return false;
    if (!q.next())
        return true;
    const QString status = q.value(0).toString();
    const bool mergedAway = status == QLatin1String("Cancelled") && !q.value(1).toString().isEmpty();
    const double discount = q.value(2).toDouble();
    const double chargePct = q.value(3).toDouble();
    q.finish();
    // A bill keeps the figures it was billed at; an order merged away comes to nothing.
    if (status == QLatin1String("Completed") || mergedAway)
        return true;
    // IS NOT keeps a line whose kitchen status is NULL in the sums; with <> the comparison would
    // be NULL and the line would drop out.
    if (!run(q, QStringLiteral("SELECT COALESCE(line_total,0), COALESCE(vat,0), kitchen_status FROM rst_order_items "
                               "WHERE order_id=? AND kitchen_status IS NOT 'Cancelled'"),
             {orderId}, error))
        return false;
    double totals = 0.0;
    double vat = 0.0;
    QStringList live;
    while (q.next()) {
        totals += q.value(0).toDouble();
        vat += q.value(1).toDouble();
        live << q.value(2).toString();
    }
    q.finish();
    const RestaurantOrderCopy::Figures f = RestaurantOrderCopy::figures(totals, vat, discount, chargePct);
    // A cancelled order passes an empty text, which NULLIF and COALESCE in the update turn into
    // its present status. Its figures are still written; only its status is left alone.
    const QString running = status == QLatin1String("Cancelled") ? QString() : RestaurantOrderCopy::runningStatus(live);
    return run(q, QStringLiteral("UPDATE rst_orders SET subtotal=?, discount=?, vat=?, service_charge=?, grand_total=?, "
                                 "status=COALESCE(NULLIF(?,''),status) WHERE id=?"),
               {f.subtotal, f.discount, f.vat, f.serviceCharge, f.grandTotal, running, orderId}, error);
}

// Writes the lines as the merge left them into the order: each line by its id, where it is
// held here or anew. A line this device holds in another order meets its copy there: it
// stays there when its place there stands (it was moved there later, or billed or cancelled
// there), else it comes over; either way it is what the two copies make of it (a quantity
// changed in one while the other moved it), and the order it was held in is settled again
// (`left`).
bool placeLines(int orderId, const QJsonObject& order, QSet<int>* left, QString* error)
{
    // Lines held here that the merged order does not carry are left as they are: this function
    // updates and inserts, it deletes nothing.
    QSqlQuery q(appDb());
    for (const QJsonValue& v : order.value(QStringLiteral("items")).toArray()) {
        QJsonObject json = v.toObject();
        const QString lineUuid = json.value(QStringLiteral("uuid")).toString();
        // Looked up by uuid over all orders, not just this one; that is how a line moved between
        // orders is found in its old place.
        if (!run(q, QStringLiteral("SELECT id, order_id FROM rst_order_items WHERE uuid=?"), {lineUuid}, error))
            return false;
        const int rowId = q.next() ? q.value(0).toInt() : 0;
        const int holder = rowId > 0 ? q.value(1).toInt() : 0;
        q.finish();
        // Say the line is held here in order 7 and comes in with order 9. `into` starts as 9 and
        // turns to 7 only when placeStands denies the incoming place. Order 7 enters `left` either
        // way, since its line has gone or may have changed.
        int into = orderId;
        if (rowId > 0 && holder != orderId) {
            const QJsonObject there = orderCopyHere(holder);
            QJsonObject held;
            for (const QJsonValue& h : there.value(QStringLiteral("items")).toArray())
                if (h.toObject().value(QStringLiteral("uuid")).toString() == lineUuid)
                    held = h.toObject();
            // An order merged away holds no line of its own: what it holds comes over.
            if (!there.isEmpty() && !held.isEmpty() && !RestaurantOrderCopy::isMergedAway(there)) {
                if (!RestaurantOrderCopy::placeStands(json, order, held, there))
                    into = holder;
                // Comes after placeStands, which has to weigh the incoming line as it arrived and
                // not the one made from both copies.
                json = RestaurantOrderCopy::metLine(json, order, held, there);
            }
            left->insert(holder);
        }
        const QVariantMap line = json.toVariantMap();
        // An item not known here gives 0 and does not hold the order back: the line carries its
        // own name, portion and prices.
        const int item = qMax(0, localId(QStringLiteral("items"), QStringLiteral("sku"), text(line, "item_sku")));
        // The 21 values both statements share, in the order of their columns. The update adds
        // order_id and the row id, the insert order_id and the uuid.
        const QVariantList values{item, nullableText(line, "name"), nullableText(line, "portion"), numberOf(line, "qty"),
                                  numberOf(line, "unit_price"), numberOf(line, "vat"), numberOf(line, "line_total"),
                                  nullableText(line, "modifiers"), nullableText(line, "notes"),
                                  nullableText(line, "kot_no"), nullableText(line, "kitchen_station"),
                                  text(line, "kitchen_status"), nullableText(line, "sent_at"),
                                  nullableText(line, "accepted_at"), nullableText(line, "ready_at"),
                                  nullableText(line, "served_at"), nullableText(line, "cancel_reason"),
                                  // Ingredients were taken (or not) on the device that cooked the
                                  // line: its ledger rows travel with the manufacturing records,
                                  // not again here.
                                  intOf(line, "ingredient_consumed") != 0 ? 1 : 0, numberOf(line, "cost_snapshot"),
                                  nullableText(line, "updated_at"), RestaurantOrderCopy::placeStamp(json, order)};
        // The update writes order_id too, which is what moves a held line into another order. The
        // insert takes `orderId`, as a line not held here has no other place to weigh.
        const bool written =
            rowId > 0 ? run(q,
                            QStringLiteral("UPDATE rst_order_items SET item_id=?, name=?, portion=?, qty=?, unit_price=?, "
                                           "vat=?, line_total=?, modifiers=?, notes=?, kot_no=?, kitchen_station=?, "
                                           "kitchen_status=?, sent_at=?, accepted_at=?, ready_at=?, served_at=?, "
                                           "cancel_reason=?, ingredient_consumed=?, cost_snapshot=?, updated_at=?, "
                                           "moved_at=?, order_id=? WHERE id=?"),
                            values + QVariantList{into, rowId}, error)
                      : run(q,
                            QStringLiteral("INSERT INTO rst_order_items (item_id, name, portion, qty, unit_price, vat, "
                                           "line_total, modifiers, notes, kot_no, kitchen_station, kitchen_status, "
                                           "sent_at, accepted_at, ready_at, served_at, cancel_reason, "
                                           "ingredient_consumed, cost_snapshot, updated_at, moved_at, order_id, uuid) "
                                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                            values + QVariantList{orderId, lineUuid}, error);
        if (!written)
            return false;
    }
    return true;
}

// Checks the pulled copy first, then merges it with the copy here, writes header and lines, hands
// on the lines of an order merged away, and settles every order touched.
bool applyOrder(const QString& uuid, const QVariantMap& p, QString* error)
{
    const QString orderNo = text(p, "order_no").trimmed();
    const QString status = text(p, "status");
    if (orderNo.isEmpty() || !isKnownOrderStatus(status))
        return failWith(error, QStringLiteral("Order %1 has no number or an unknown status.").arg(uuid));
    const QVariantList items = p.value(QStringLiteral("items")).toList();
    if (!checkLines(items, error))
        return false;
    // An order is not shared between branches, so a branch of 0 for "every branch" is not asked
    // for here.
    const int branch = owningBranch(p, false);
    if (branch < 0)
        return failWith(error, QStringLiteral("Order %1 is waiting for its branch to arrive; will retry.").arg(orderNo));
    if (localId(kTables, QStringLiteral("uuid"), text(p, "table_uuid")) <= 0 && !text(p, "table_uuid").isEmpty())
        return failWith(error, QStringLiteral("Order %1 is waiting for its table to arrive; will retry.").arg(orderNo));

    const int id = localId(kOrders, QStringLiteral("uuid"), uuid);
    if (id < 0)
        return failWith(error, appDb().lastError().text());
    // An order number belongs to one order here. If another uuid holds it, the pulled order is
    // refused rather than written over that one; for an order new here (`id` 0) any holder of the
    // number refuses it.
    const int numbered = localId(kOrders, QStringLiteral("order_no"), orderNo);
    if (numbered > 0 && numbered != id)
        return failWith(error, QStringLiteral("Order number %1 is held by another order here.").arg(orderNo));

    // From here to the commit it is all or nothing: the note of a meeting, the header, the lines
    // and the figures. Each return of false before the commit leaves none of them behind.
    TransactionGuard tx(appDb(), QStringLiteral("rst_apply_order"));
    if (!tx.isActive())
        return failWith(error, tx.error());
    // The copy here and the one pulled meet by the rule every device and the server keep: no
    // copy replaces the order whole.
    const QJsonObject here = orderCopyHere(id);
    QJsonObject written = QJsonObject::fromVariantMap(p);
    written.insert(QStringLiteral("uuid"), uuid);
    const RestaurantOrderCopy::Merged met = RestaurantOrderCopy::merge(here, written);
    // From here on the values come from the merged order, except the order number and the branch,
    // which are still those checked in the pulled copy.
    const QVariantMap h = met.order.toVariantMap();
    // A paid order met this device's cancel of it: listed once the pull is done.
    const QString thisDevice = SessionInfo::current().deviceId;
    // Only the device named in cancel_device notes the meeting, so others that see the same two
    // copies stay silent; without a device id here nothing is noted. The cancel may be either
    // copy: the one here when the bill is pulled, or the pulled one when this device's own cancel
    // comes back to a bill held here. noteMet stands last because it writes.
    if (met.paidOverCancel && !thisDevice.isEmpty()
        && met.cancelled.value(QStringLiteral("cancel_device")).toString() == thisDevice
        && !RestaurantMeetings::noteMet(uuid, RestaurantOrderCopy::isCancelled(here) ? here : written, met.order, error))
        return false;
    // Another device's bill of the order met this device's own: the order carries the one
    // taken first, both sales stand, and the device whose bill it does not carry lists it.
    if (met.billedTwice && !thisDevice.isEmpty()
        && met.secondBill.value(QStringLiteral("paid_device")).toString() == thisDevice
        && !RestaurantMeetings::noteMet(uuid, met.secondBill, met.order, error))
        return false;

    // Looked up again because the merged order may name another table than the pulled copy did. A
    // table not found gives 0, and table_name still tells which it was.
    const int table = qMax(0, localId(kTables, QStringLiteral("uuid"), text(h, "table_uuid")));
    // A waiter not known on this device is stored as 0 and does not hold the order back;
    // waiter_name keeps the name.
    int waiter = 0;
    if (!text(h, "waiter_employee_id").isEmpty())
        waiter = qMax(0, localId(QStringLiteral("hr_employees"), QStringLiteral("employee_id"),
                                 text(h, "waiter_employee_id")));
    // The 31 values that update and insert share, in the order of their columns. A new column has
    // to go into this list and both statements at the same place.
    const QVariantList header{orderNo,
                              intOf(h, "token_no"),
                              text(h, "order_type").isEmpty() ? QStringLiteral("DineIn") : text(h, "order_type"),
                              text(h, "source").isEmpty() ? QStringLiteral("pos") : text(h, "source"),
                              nullableText(h, "customer_id"),
                              nullableText(h, "customer_name"),
                              nullableText(h, "customer_type"),
                              waiter,
                              nullableText(h, "waiter_name"),
                              table,
                              nullableText(h, "table_name"),
                              intOf(h, "persons", 1),
                              text(h, "status"),
                              numberOf(h, "subtotal"),
                              numberOf(h, "discount"),
                              numberOf(h, "vat"),
                              numberOf(h, "service_charge_pct"),
                              numberOf(h, "service_charge"),
                              numberOf(h, "grand_total"),
                              nullableText(h, "notes"),
                              nullableText(h, "created_by"),
                              nullableText(h, "completed_at"),
                              nullableText(h, "sale_id"),
                              nullableText(h, "cancel_reason"),
                              nullableText(h, "merged_into"),
                              numberOf(h, "paid_amount"),
                              nullableText(h, "payment_method"),
                              nullableText(h, "cancel_device"),
                              nullableText(h, "paid_device"),
                              branch,
                              nullableText(h, "updated_at")};
    QSqlQuery q(appDb());
    int orderId = id;
    if (id > 0) {
        if (!run(q, QStringLiteral("UPDATE rst_orders SET order_no=?, token_no=?, order_type=?, source=?, customer_id=?, "
                                   "customer_name=?, customer_type=?, waiter_id=?, waiter_name=?, table_id=?, "
                                   "table_name=?, persons=?, status=?, subtotal=?, discount=?, vat=?, "
                                   "service_charge_pct=?, service_charge=?, grand_total=?, notes=?, created_by=?, "
                                   "completed_at=?, sale_id=?, cancel_reason=?, merged_into=?, paid_amount=?, "
                                   "payment_method=?, cancel_device=?, paid_device=?, branch_id=?, updated_at=? WHERE id=?"),
                 header + QVariantList{id}, error))
            return false;
    } else {
        // created_at and the uuid are written only when the order is new; the update leaves both
        // alone. An empty created_at becomes the time of writing, through NULLIF and COALESCE in
        // the statement.
        QVariantList values = header;
        values << (text(h, "created_at").isEmpty() ? QVariant(QStringLiteral("")) : QVariant(text(h, "created_at")))
               << uuid;
        if (!run(q, QStringLiteral("INSERT INTO rst_orders (order_no, token_no, order_type, source, customer_id, "
                                   "customer_name, customer_type, waiter_id, waiter_name, table_id, table_name, persons, "
                                   "status, subtotal, discount, vat, service_charge_pct, service_charge, grand_total, "
                                   "notes, created_by, completed_at, sale_id, cancel_reason, merged_into, paid_amount, "
                                   "payment_method, cancel_device, paid_device, branch_id, updated_at, created_at, uuid) "
                                   "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                                   "COALESCE(NULLIF(?,''),datetime('now','localtime')),?)"),
                 values, error))
            return false;
        orderId = q.lastInsertId().toInt();
    }
    // The ids of the orders whose lines were touched. As a set it holds an order once, however
    // many of its lines moved.
    QSet<int> left;
    if (!placeLines(orderId, met.order, &left, error))
        return false;
    // An order merged away hands its lines to the order it went into, once that is here.
    if (!met.forwarded.isEmpty()) {
        const QString into = text(h, "merged_into");
        // If order A was merged into B and B is not here, the whole apply of A is dropped and
        // tried again later, so A's lines are not left in an order that no longer counts them. An
        // order that names itself as the target is refused the same way.
        const int target = localId(kOrders, QStringLiteral("order_no"), into);
        if (target <= 0 || target == orderId)
            return failWith(error, QStringLiteral("Order %1 was merged into %2, which has not arrived yet; will retry.")
                                       .arg(orderNo, into));
        // Relies on the header written above: placeLines reads the old holder from the database
        // and, when that reads as merged away, brings its lines over without asking placeStands.
        const QJsonObject taken = RestaurantOrderCopy::takeLines(orderCopyHere(target), met.forwarded);
        if (!placeLines(target, taken, &left, error))
            return false;
        left.insert(target);
    }
    left.insert(orderId);
    // Done after the last placeLines, since either call may change the lines of any order in the
    // set; settled earlier, an order would keep figures of lines that have since moved.
    for (const int touched : std::as_const(left)) {
        if (!settleOrderHere(touched, error))
            return false;
    }
    return tx.commit() || failWith(error, tx.error());
}

// Writes which recipe a menu item uses. The link has no uuid: it is found by the item's sku, and
// an item has one link at most.
bool applyRecipeLink(const QString& sku, const QVariantMap& p, QString* error)
{
    // The sku in the payload comes first; the record's key is used only when the payload has none.
    const QString itemSku = text(p, "item_sku").isEmpty() ? sku : text(p, "item_sku");
    const QString code = text(p, "recipe_code").trimmed();
    if (itemSku.isEmpty() || code.isEmpty())
        return failWith(error, QStringLiteral("A recipe link needs its item and its recipe code."));
    const int item = localId(QStringLiteral("items"), QStringLiteral("sku"), itemSku);
    if (item < 0)
        return failWith(error, appDb().lastError().text());
    // 0 means the item is not here yet and the link waits for it, unlike the -1 above, where the
    // lookup itself failed.
    if (item == 0)
        return failWith(error, QStringLiteral("Recipe link of %1 is waiting for its item to arrive; will retry.").arg(itemSku));
    QSqlQuery q(appDb());
    // The same rule as localIsNewer, written out because this table is found by item_id. An equal
    // or empty pulled time lets the pulled link through.
    if (!run(q, QStringLiteral("SELECT COALESCE(updated_at,'') FROM rst_menu_recipe WHERE item_id=?"), {item}, error))
        return false;
    if (q.next() && !text(p, "updated_at").isEmpty() && q.value(0).toString() > text(p, "updated_at"))
        return true;
    q.finish();
    // A link the item already has is replaced by way of the conflict on item_id. Without a pulled
    // time the row gets the present one.
    if (!run(q, QStringLiteral("INSERT INTO rst_menu_recipe (item_id, recipe_code, notes, updated_at) VALUES "
                               "(?,?,?,COALESCE(NULLIF(?,''),datetime('now','localtime'))) ON CONFLICT(item_id) DO "
                               "UPDATE SET recipe_code=excluded.recipe_code, notes=excluded.notes, "
                               "updated_at=excluded.updated_at"),
             {item, code, nullableText(p, "notes"), text(p, "updated_at")}, error))
        return false;
    // The food cost follows the recipe as this device knows it; a recipe not here yet
    // leaves it for the next save.
    Restaurant::MenuRecipes::refreshFoodCost(appDb(), item, DatabaseManager::instance().currentBranchId(), nullptr);
    // The link is written by now, so the record counts as applied whatever the refresh of the food
    // cost came to.
    return true;
}

} // namespace

// Goes by the prefix alone, so it also takes in the restaurant tables that applyRemote passes
// over.
bool isRestaurantType(const QString& type)
{
    return type.startsWith(QLatin1String("rst_"));
}

bool isAvailable()
{
    return true;
}

bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload, QString* error)
{
    // Comes before any query, so a device that has not used the restaurant part yet has the tables
    // its first pulled record needs.
    Restaurant::ensureSchema(appDb());
    // A recipe link is known by its item's sku, the other types by their uuid. The payload's own
    // key wins, and `recordId` serves only when that one is blank.
    const QString key = payload.value(type == kRecipeLinks ? QStringLiteral("item_sku") : QStringLiteral("uuid"))
                            .toString()
                            .trimmed();
    const QString id = key.isEmpty() ? recordId.trimmed() : key;
    if (id.isEmpty())
        return failWith(error, QStringLiteral("The restaurant record %1 has no key.").arg(type));
    if (type == kFloors)
        return applyFloor(id, payload, error);
    if (type == kTables)
        return applyTable(id, payload, error);
    if (type == kOrders)
        return applyOrder(id, payload, error);
    if (type == kRecipeLinks)
        return applyRecipeLink(id, payload, error);
    // Tickets, counters, stations and the other restaurant tables stay on their device.
    return true;
}

// A record not held here counts as deleted. What a deletion does depends on the type: floors and
// tables are switched off, a recipe link is removed, and an order goes with its lines if it is
// still open and unbilled.
bool applyRemoteDelete(const QString& type, const QString& recordId, QString* error)
{
    Restaurant::ensureSchema(appDb());
    QSqlQuery q(appDb());
    const QString key = recordId.trimmed();
    // The row stays with active=0, so tables and orders that hold its id still find it. `type` can
    // stand in the SQL because it was just compared with two fixed names.
    if (type == kFloors || type == kTables)
        return run(q, QStringLiteral("UPDATE %1 SET active=0 WHERE uuid=?").arg(type), {key}, error);
    if (type == kRecipeLinks) {
        const int item = localId(QStringLiteral("items"), QStringLiteral("sku"), key);
        return item <= 0 || run(q, QStringLiteral("DELETE FROM rst_menu_recipe WHERE item_id=?"), {item}, error);
    }
    if (type != kOrders)
        return true;
    if (!run(q, QStringLiteral("SELECT id, status, COALESCE(sale_id,'') FROM rst_orders WHERE uuid=?"), {key}, error))
        return false;
    if (!q.next())
        return true;
    const int id = q.value(0).toInt();
    // Cancelled counts as closed as well as Completed. A sale id alone is enough to keep the
    // order, even while its status still says it is running.
    if (isClosed(q.value(1).toString()) || !q.value(2).toString().isEmpty())
        return failWith(error, QStringLiteral("Order %1 is closed or billed here; its deletion is kept for review.").arg(key));
    q.finish();
    TransactionGuard tx(appDb(), QStringLiteral("rst_delete_order"));
    if (!tx.isActive())
        return failWith(error, tx.error());
    // The lines go with the order in one transaction, so a failure between the two statements
    // leaves no order without its lines.
    if (!run(q, QStringLiteral("DELETE FROM rst_order_items WHERE order_id=?"), {id}, error)
        || !run(q, QStringLiteral("DELETE FROM rst_orders WHERE id=?"), {id}, error))
        return false;
    return tx.commit() || failWith(error, tx.error());
}

// Queues up to `limit` listed sales and returns how many, 0 when none wait and -1 on failure.
// After a -1, `lockHeld` tells a lock held by another connection from other failures. A long list
// takes several calls.
int queueLocalChanges(int limit, QString* error, bool* lockHeld)
{
    if (lockHeld)
        *lockHeld = false;
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase connection = appDb();
    QSqlQuery q(connection);
    // Without the table no repair was ever listed here, so there is nothing to queue and no need
    // for the write lock.
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='rst_sale_repairs'")) || !q.next())
        return 0;
    // Its read ends first: a connection that still reads when it asks for the write lock
    // is refused at once whenever another connection holds the lock or wrote since.
    q.finish();
    // Optional, so the guard can be made inside the block that shortens the wait and still live on
    // to the commit below.
    std::optional<TransactionGuard> tx;
    {
        // The lock is waited for briefly: held elsewhere longer, the push's next step asks
        // again. (A named guard would go on without the lock, as a savepoint, and its first
        // write would wait for it instead.)
        const MainWriterWait::ShortWaitScope brief(connection, kLockWaitMs);
        tx.emplace(connection);
    }
    if (!tx->isActive()) {
        sqlite3* handle = PostingReads::sqliteHandle(connection);
        // SQLite keeps the main code in the low byte and details above it. SQLITE_BUSY_SNAPSHOT is
        // 517, and 517 & 0xff is 5, SQLITE_BUSY, so the finer kinds of busy are caught too.
        if (lockHeld && handle && (sqlite3_errcode(handle) & 0xff) == SQLITE_BUSY)
            *lockHeld = true;
        failWith(error, tx->error());
        return -1;
    }
    // Listed sales deleted since have nothing left to send.
    if (!q.exec(QStringLiteral("UPDATE rst_sale_repairs SET queued=1 WHERE queued=0 "
                               "AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.sale_id=rst_sale_repairs.sale_id)"))) {
        failWith(error, q.lastError().text());
        return -1;
    }
    // A sale goes out as it was made, in its own branch, whatever branch the window shows: the
    // sales of every branch the user may reach.
    QStringList saleIds;
    QVariantList binds;
    // Gives the condition on the branch and fills `binds` with its values. Its placeholders stand
    // before the LIMIT, so they have to be bound before the limit is.
    const QString reachable = SyncRecordSupport::reachableBranchesSql(QStringLiteral("s.branch_id"), &binds);
    q.prepare(QStringLiteral("SELECT r.sale_id FROM rst_sale_repairs r JOIN sales s ON s.sale_id=r.sale_id "
                             "WHERE r.queued=0")
              + reachable + QStringLiteral(" ORDER BY r.sale_id LIMIT ?"));
    for (const QVariant& bind : std::as_const(binds))
        q.addBindValue(bind);
    // At least 1: SQLite returns no row for a limit of 0 and takes a negative one as no limit at
    // all.
    q.addBindValue(qMax(1, limit));
    if (!q.exec()) {
        failWith(error, q.lastError().text());
        return -1;
    }
    while (q.next())
        saleIds << q.value(0).toString();
    // The ids are copied out and the read is ended before the updates of the same table begin.
    q.finish();
    QSqlQuery mark(connection);
    mark.prepare(QStringLiteral("UPDATE rst_sale_repairs SET queued=1 WHERE sale_id=?"));
    // Lives to the end of the function, so every sale below is queued under it.
    const SyncOutbox::AsMadeScope asMade;
    for (const QString& saleId : std::as_const(saleIds)) {
        dm.queueSaleDueSync(saleId);
        // Marked within the transaction begun above: if a later sale fails, the marks made so far
        // are undone and those sales come up again on the next call.
        mark.addBindValue(saleId);
        if (!mark.exec()) {
            failWith(error, mark.lastError().text());
            return -1;
        }
    }
    if (!tx->commit()) {
        failWith(error, tx->error());
        return -1;
    }
    return int(saleIds.size());
}

// Queues the floors, tables, orders and recipe links again as they stand now, changed or not.
// Returns how many, or -1 when no single branch is selected or something could not be read or
// committed.
int requeueAll(QString* error)
{
    const BranchContext& ctx = BranchContext::instance();
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    // All three conditions matter: the branch id goes into the filters below, so it must be a real
    // one, the one being looked at, and one the user may reach.
    if (branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch)) {
        failWith(error, QStringLiteral("Select one branch to send its restaurant records."));
        return -1;
    }
    const QSqlDatabase connection = appDb();
    Restaurant::ensureSchema(connection);
    TransactionGuard tx(connection, QStringLiteral("rst_requeue_all"));
    if (!tx.isActive()) {
        failWith(error, tx.error());
        return -1;
    }
    // Collects all ids before any payload is built, so no query is still open while the payloads
    // are read and records are queued.
    const auto ids = [&](const QString& sql, bool* ok) {
        QList<int> out;
        QSqlQuery q(connection);
        *ok = q.exec(sql);
        while (*ok && q.next())
            out.append(q.value(0).toInt());
        return out;
    };
    // An order belongs to one branch, so it is matched exactly. In single branch mode there is no
    // filter at all.
    const QString ownScope = ctx.isSingleBranchMode() ? QString() : QStringLiteral(" AND branch_id=%1").arg(branch);
    // Floors and tables may be of every branch, stored as 0 or NULL. For branch 3 this reads IN
    // (0,3), which takes in the shared rows and its own.
    const QString sharedScope =
        ctx.isSingleBranchMode() ? QString() : QStringLiteral(" AND COALESCE(branch_id,0) IN (0,%1)").arg(branch);
    bool ok = false;
    int queued = 0;
    // The uuid is the key the record travels under, so a payload without one is passed over and
    // not counted.
    const auto queue = [&](const QString& type, const QVariantMap& payload) {
        const QString uuid = payload.value(QStringLiteral("uuid")).toString();
        if (uuid.isEmpty())
            return;
        dm.queueLocalSyncRecord(type, uuid, QStringLiteral("upsert"), payload, QString());
        ++queued;
    };
    const QList<int> floors = ids(QStringLiteral("SELECT id FROM rst_floors WHERE 1=1") + sharedScope, &ok);
    // `ok` is overwritten by each of the four reads, so `read` gathers the earlier ones. Nothing
    // is queued unless all four succeeded.
    bool read = ok;
    const QList<int> tables = ids(QStringLiteral("SELECT id FROM rst_tables WHERE 1=1") + sharedScope, &ok);
    read = read && ok;
    const QList<int> orders = ids(QStringLiteral("SELECT id FROM rst_orders WHERE 1=1") + ownScope, &ok);
    read = read && ok;
    // No branch filter: a recipe link belongs to an item, so all of them go, whichever branch is
    // selected.
    const QList<int> linked = ids(QStringLiteral("SELECT item_id FROM rst_menu_recipe"), &ok);
    if (!read || !ok) {
        failWith(error, connection.lastError().text().isEmpty() ? QStringLiteral("The restaurant records could not be read.")
                                                                : connection.lastError().text());
        return -1;
    }
    // Floors go before tables and tables before orders, because on arrival a table waits for its
    // floor and an order for its table.
    for (const int id : floors)
        queue(kFloors, Restaurant::Records::floorPayload(connection, id));
    for (const int id : tables)
        queue(kTables, Restaurant::Records::tablePayload(connection, id));
    for (const int id : orders)
        queue(kOrders, Restaurant::Records::orderPayload(connection, id));
    for (const int item : linked) {
        const QVariantMap payload = Restaurant::MenuRecipes::syncPayload(connection, item);
        if (payload.isEmpty())
            continue;
        // Queued under the item's sku and not a uuid, which is the key applyRemote looks for in a
        // recipe link; `queue` would pass over a payload without a uuid.
        dm.queueLocalSyncRecord(kRecipeLinks, payload.value(QStringLiteral("item_sku")).toString(),
                                QStringLiteral("upsert"), payload, QString());
        ++queued;
    }
    if (!tx.commit()) {
        failWith(error, tx.error());
        return -1;
    }
    return queued;
}

} // namespace RestaurantSync
