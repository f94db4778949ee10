/*
 * Offers the restaurant's menu, tables, orders, kitchen and recipes as variant maps and lists,
 * leaving most of the work to RestaurantService. Listings pass through mayRead and come back empty
 * when refused; changes first test that the business is a restaurant, then return a map with "ok"
 * and, where there is a text, "error". An order goes from createOrder, which also sends the
 * kitchen ticket, to completeOrder, which yields a sale id; quickOrder does both in one call. A
 * few reports and lists run their own SQL on the service's connection, limited to the current
 * branch where they read orders.
 */
#include "restaurant/restaurantbridge.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgschema.h"
#include "data/manufacturing/mfgstock.h"
#include "data/sales/salereturnedsums.h"
#include "data/settings/businessmode.h"
#include "data/settings/permissioncheck.h"
#include "data/transactionguard.h"
#include "restaurant/orderstanding.h"
#include "restaurant/restaurantrecipes.h"
#include "restaurant/restaurantschema.h"
#include "restaurant/restaurantservice.h"
#include "restaurant/restaurantservice_p.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

namespace {

using Restaurant::ServiceDetail::likeContains;
using Restaurant::ServiceDetail::rowMap;

Restaurant::RestaurantService& service()
{
    return Restaurant::RestaurantService::instance();
}

QVariantList bridgeList(const QList<QVariantMap>& maps)
{
    QVariantList out;
    out.reserve(maps.size());
    for (const QVariantMap& m : maps)
        out.append(m);
    return out;
}

// An entry that is not a map turns into an empty map instead of being dropped, so the service
// receives as many lines as the caller sent.
QList<QVariantMap> bridgeLines(const QVariantList& lines)
{
    QList<QVariantMap> out;
    out.reserve(lines.size());
    for (const QVariant& v : lines)
        out.append(v.toMap());
    return out;
}

// "error" is present only when there is a text, so a caller must judge success by "ok" and not by
// the absence of "error".
QVariantMap bridgeResult(bool ok, const QString& message)
{
    QVariantMap out{{QStringLiteral("ok"), ok}};
    if (!message.isEmpty())
        out.insert(QStringLiteral("error"), message);
    return out;
}

QString notRestaurantText()
{
    return QStringLiteral("This business is not set up as a restaurant.");
}

// Asks for the mode at each call and keeps nothing here. This is the gate for calls that change
// data; mayRead adds the user's rights to it.
bool restaurantBusiness()
{
    return Pharmacy::hasRestaurantFeatures(Pharmacy::businessMode(service().db()));
}

// A listing answers only in a restaurant business and to a user who may see it.
bool mayRead(bool kitchenToo = false)
{
    if (!restaurantBusiness())
        return false;
    // hasAny is satisfied by a single right, so adding the kitchen right widens the access: with
    // kitchenToo a cook without restaurant.view still gets the kitchen lists.
    QStringList rights{QStringLiteral("restaurant.view")};
    if (kitchenToo)
        rights << QStringLiteral("restaurant.kitchen");
    return PermissionCheck::hasAny(rights);
}

// The callers append this straight after a finished WHERE condition, with no AND of their own, and
// before any ORDER BY or GROUP BY. The alias must be the one the statement gives its orders table.
QString branchScope(const QString& alias)
{
    return DatabaseManager::instance().branchFilterSql(alias);
}

// A failed statement, an empty result and a NULL all read as 0. The query object can be used again
// for the next count, since the value has been taken out by then.
int intScalar(QSqlQuery& q, const QString& sql)
{
    return q.exec(sql) && q.next() ? q.value(0).toInt() : 0;
}

// A manufacturing list searched in two columns (the text taken literally), prepared on `q`.
void prepareSearch(QSqlQuery& q, const QString& select, const QString& search)
{
    // The tables must exist before prepare, because SQLite compiles the statement there and would
    // refuse an unknown table.
    MfgSchema::ensure(service().db());
    const QString text = search.trimmed();
    q.prepare(select);
    // Three values for the three placeholders of `select`, in this order: the plain text for the
    // test that lets an empty search match everything, then the pattern once for each searched
    // column.
    q.addBindValue(text);
    q.addBindValue(likeContains(text));
    q.addBindValue(likeContains(text));
}

// Runs a query that is already prepared and bound. A failure gives the same empty list as a query
// that found nothing.
QVariantList rowsOf(QSqlQuery& q)
{
    QVariantList out;
    if (!q.exec())
        return out;
    while (q.next())
        out.append(rowMap(q));
    return out;
}

} // namespace

RestaurantBridge::RestaurantBridge(QObject* parent)
    : QObject(parent)
{
    // Done at construction so that the statements below find their tables without each of them
    // having to ask.
    ensureSchema();
}

RestaurantBridge::~RestaurantBridge() = default;

void RestaurantBridge::ensureSchema()
{
    // Both sets of tables are needed: the orders, stations and menu live with the service, while
    // recipes and ingredients are read from the manufacturing tables.
    service().ensureSchema();
    MfgSchema::ensure(service().db());
}

int RestaurantBridge::businessMode() const
{
    return int(Pharmacy::businessMode(service().db()));
}

bool RestaurantBridge::isRestaurantMode() const
{
    // Compares with the one mode Restaurant, whereas the gates above ask hasRestaurantFeatures;
    // these are separate tests, so do not swap one for the other.
    return businessMode() == int(Pharmacy::Restaurant);
}

QVariantMap RestaurantBridge::restaurantConfig() const
{
    // The refusal tells a missing right from a business of another kind; the second check runs
    // only to choose the text.
    if (!mayRead())
        return bridgeResult(false, restaurantBusiness() ? QStringLiteral("You do not have permission to see this.")
                                                        : notRestaurantText());
    Restaurant::RestaurantService& s = service();
    return {{QStringLiteral("consume_timing"), s.consumeTiming()},
            {QStringLiteral("block_on_low_stock"), s.blockOnLowStock()},
            {QStringLiteral("cancel_after_accept"), s.cancelAfterAcceptPolicy()},
            {QStringLiteral("default_vat"), s.defaultVatPercent()},
            {QStringLiteral("service_charge_pct"), s.defaultServiceChargePct()},
            {QStringLiteral("ok"), true}};
}

QVariantMap RestaurantBridge::saveRestaurantConfig(const QVariantMap& map)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    // Only these keys are ever written; anything else in the map is ignored. A key the map leaves
    // out keeps its stored value, so a caller can send just what changed.
    static const char* const keys[] = {"consume_timing", "block_on_low_stock", "cancel_after_accept", "default_vat",
                                       "service_charge_pct"};
    for (const char* key : keys) {
        const QString k = QLatin1String(key);
        if (!map.contains(k))
            continue;
        const QVariant v = map.value(k);
        // Settings are stored as text. A bool would become "true" or "false" through toString, so
        // it is written as 1 or 0; a number such as 13 simply becomes "13".
        const QString value = v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
                                                            : v.toString();
        QString err;
        // Stops at the first setting that is refused. The keys ahead of it in the list have been
        // handed over by then, and those after it are not tried.
        if (!service().setSetting(k, value, &err))
            return bridgeResult(false, err);
    }
    return bridgeResult(true, QString());
}

QVariantList RestaurantBridge::categories() const
{
    // A refused user gets the same empty list as a menu without categories; the other listings
    // written this way behave alike.
    return mayRead() ? bridgeList(service().menuCategories()) : QVariantList();
}

QVariantList RestaurantBridge::menuItems(int categoryId, const QString& search, bool onlyAvailable) const
{
    if (!mayRead())
        return {};
    QVariantList out;
    for (const QVariantMap& row : service().menuItems(categoryId, search)) {
        // A null or absent is_available converts to 0, so with onlyAvailable set such a row is
        // left out.
        if (!onlyAvailable || row.value(QStringLiteral("is_available")).toInt() != 0)
            out.append(row);
    }
    return out;
}

QVariantMap RestaurantBridge::menuItemDetail(int id) const
{
    // A refusal, a failed query and an unknown id all answer with the same text.
    if (!mayRead())
        return bridgeResult(false, QStringLiteral("Item not found"));
    QSqlQuery q(service().db());
    // The optional columns are coalesced so that a caller gets plain values instead of nulls; an
    // item whose availability was never set counts as available.
    q.prepare(QStringLiteral("SELECT id, name, sale_price, image_path, category_id, item_type, "
                             "COALESCE(is_available,1) AS is_available, COALESCE(is_veg,0) AS is_veg, "
                             "COALESCE(kitchen_station,'') AS kitchen_station, "
                             "COALESCE(cooking_time_min,0) AS cooking_time_min, COALESCE(vat_percent,0) AS vat_percent, "
                             "COALESCE(food_cost,0) AS food_cost, COALESCE(description,'') AS description "
                             "FROM items WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return bridgeResult(false, QStringLiteral("Item not found"));
    QVariantMap out = rowMap(q);
    // The recipe is not a column of the item row read above, so it is asked for separately and
    // added under its own key.
    out.insert(QStringLiteral("recipe_code"), service().menuRecipeCode(id));
    out.insert(QStringLiteral("ok"), true);
    return out;
}

QVariantMap RestaurantBridge::setMenuAvailable(int id, bool available)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    // The switch is the item's, as the product form sets it: a change of the catalogue, which
    // travels to the shop's other devices as the product's record and is taken from who may
    // edit the stock. The restaurant's own settings right does not reach it (its change would
    // stay on this device, or stand refused in the outbox).
    if (!PermissionCheck::has(QStringLiteral("inventory.edit"))) {
        QVariantMap refused = bridgeResult(false, QStringLiteral("You do not have permission to %1 in the %2 module.")
                                                      .arg(QStringLiteral("edit"), QStringLiteral("inventory")));
        // This refusal carries a title of its own besides "ok" and "error".
        refused.insert(QStringLiteral("title"), QStringLiteral("Permission denied"));
        return refused;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    // The update and its entry for sync belong together: the early returns below leave before
    // commit, so a switch that could not be queued is not committed either.
    TransactionGuard tx(service().db(), QStringLiteral("rst_menu_available"));
    if (!tx.isActive())
        return bridgeResult(false, tx.error());
    QSqlQuery q(service().db());
    q.prepare(QStringLiteral("UPDATE items SET is_available=? WHERE id=?"));
    q.addBindValue(available ? 1 : 0);
    q.addBindValue(id);
    if (!q.exec())
        return bridgeResult(false, q.lastError().text());
    // The catalogue is the same on every device: the switch travels with the item.
    if (q.numRowsAffected() > 0 && !dm.queueItemForSync(id))
        return bridgeResult(false, QStringLiteral("The item could not be handed to sync."));
    // An id that matches no item changes no row and queues nothing, yet still reaches this commit
    // and returns ok.
    if (!tx.commit())
        return bridgeResult(false, tx.error());
    return bridgeResult(true, QString());
}

QVariantList RestaurantBridge::floors() const
{
    return mayRead() ? bridgeList(service().floors()) : QVariantList();
}

QVariantList RestaurantBridge::tables(int floorId) const
{
    return mayRead() ? bridgeList(service().tables(floorId)) : QVariantList();
}

QVariantMap RestaurantBridge::saveFloor(const QVariantMap& map)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const bool ok = service().saveFloor(map, &err);
    // The text is passed on as the service left it, so a message set along with success would show
    // up as "error" beside a true "ok".
    return bridgeResult(ok, err);
}

QVariantMap RestaurantBridge::saveTable(const QVariantMap& map)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const bool ok = service().saveTable(map, &err);
    return bridgeResult(ok, err);
}

// Only reads: it returns the table's status and the number of persons at it as they stand now, and
// changes neither.
QVariantMap RestaurantBridge::clearTable(int tableId) const
{
    if (!mayRead())
        return bridgeResult(false, notRestaurantText());
    return {{QStringLiteral("status"), service().tableStatus(tableId)},
            {QStringLiteral("occupied"), service().tableOccupiedPersons(tableId)},
            {QStringLiteral("ok"), true}};
}

QVariantList RestaurantBridge::waiters() const
{
    return mayRead() ? bridgeList(service().waiters()) : QVariantList();
}

// A fixed list that reads no data of the business, hence no check of mode or rights.
QVariantList RestaurantBridge::customerTypes() const
{
    return {QVariantMap{{QStringLiteral("name"), QStringLiteral("Walk In")}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Regular")}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Corporate")}}};
}

QVariantList RestaurantBridge::stations() const
{
    // The kitchen right is enough here, as it is for kitchenOrders and kitchenSummary, so that a
    // cook can pick a station.
    if (!mayRead(true))
        return {};
    QSqlQuery q(service().db());
    q.prepare(QStringLiteral("SELECT id, name FROM rst_kitchen_stations WHERE active=1 ORDER BY sort_order, name"));
    return rowsOf(q);
}

QVariantMap RestaurantBridge::createOrder(const QVariantMap& header, const QVariantList& lines)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const int id = service().placeOrder(header, bridgeLines(lines), &err);
    // An id of 0 or less means no order was placed. "Failed" stands in when the service gave no
    // reason, so this refusal always has an "error".
    if (id <= 0)
        return bridgeResult(false, err.isEmpty() ? QStringLiteral("Failed") : err);
    QString kotErr;
    // The order already exists at this point. If its ticket cannot be sent, the result is still ok
    // with the order's id, and "kot_error" tells why; reporting a failure would invite the caller
    // to place the order a second time.
    const QString kot = service().sendKot(id, QString(), &kotErr);
    // Read back because placeOrder returns only the id, while the caller needs the order and token
    // numbers.
    const QVariantMap order = service().orderById(id);
    QVariantMap out{{QStringLiteral("ok"), true},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("order_no"), order.value(QStringLiteral("order_no"))},
                    {QStringLiteral("token_no"), order.value(QStringLiteral("token_no"))},
                    {QStringLiteral("kot_no"), kot}};
    if (!kotErr.isEmpty())
        out.insert(QStringLiteral("kot_error"), kotErr);
    return out;
}

QVariantMap RestaurantBridge::quickOrder(const QVariantMap& header, const QVariantList& lines)
{
    QVariantMap copy = header;
    if (!copy.contains(QStringLiteral("order_type")))
        copy.insert(QStringLiteral("order_type"), QStringLiteral("Takeaway"));
    // Overrides whatever table the header named: a quick order sits at no table, and an id of 0
    // also keeps it out of the dashboard's count of open tables.
    copy.insert(QStringLiteral("table_id"), 0);
    copy.remove(QStringLiteral("table_name"));
    // Goes through createOrder, so the business check and the kitchen ticket apply here as well,
    // and its result map is the one extended below.
    QVariantMap out = createOrder(copy, lines);
    if (!out.value(QStringLiteral("ok")).toBool())
        return out;
    const int id = out.value(QStringLiteral("id")).toInt();
    const QVariantMap order = service().orderById(id);
    // Without "paid" the order counts as paid in full, so the total must be read after the order
    // was placed. With a grand total of 450, a missing "paid" gives 450, while an explicit 0 stays
    // 0.
    const double paid = header.contains(QStringLiteral("paid")) ? header.value(QStringLiteral("paid")).toDouble()
                                                                 : order.value(QStringLiteral("grand_total")).toDouble();
    const QString method = header.contains(QStringLiteral("payment_method"))
                               ? header.value(QStringLiteral("payment_method")).toString()
                               : QStringLiteral("Cash");
    QString err;
    // If completing fails, the order remains and "ok" stays true from createOrder. The caller has
    // to look at "saleId", which is then empty, and at "complete_error".
    const QString saleId = service().completeOrder(id, paid, method, &err, 0);
    out.insert(QStringLiteral("saleId"), saleId);
    if (saleId.isEmpty())
        out.insert(QStringLiteral("complete_error"), err);
    return out;
}

QVariantList RestaurantBridge::ongoingOrders(int tableId) const
{
    return mayRead() ? bridgeList(service().ongoingOrders(tableId)) : QVariantList();
}

QVariantMap RestaurantBridge::orderDetail(int orderId) const
{
    QVariantMap out = mayRead() ? service().orderById(orderId) : QVariantMap();
    // Has to be settled before anything is inserted: once "ok" is in the map it is no longer
    // empty, and a missing order would look found.
    const bool found = !out.isEmpty();
    out.insert(QStringLiteral("ok"), found);
    // "items" is present even when the order is not, so a caller can loop over it without testing
    // first.
    out.insert(QStringLiteral("items"), found ? bridgeList(service().orderItems(orderId)) : QVariantList());
    return out;
}

QVariantList RestaurantBridge::orderItems(int orderId) const
{
    return mayRead() ? bridgeList(service().orderItems(orderId)) : QVariantList();
}

QVariantMap RestaurantBridge::cancelOrder(int orderId, const QString& reason)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const bool ok = service().cancelOrder(orderId, reason, &err);
    return bridgeResult(ok, err);
}

QVariantMap RestaurantBridge::completeOrder(int orderId, double paid, const QString& paymentMethod)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const QString saleId = service().completeOrder(orderId, paid, paymentMethod, &err, 0);
    // A non-empty sale id is the only sign of success. "saleId" is put in the map either way and
    // is empty after a failure.
    QVariantMap out = bridgeResult(!saleId.isEmpty(), err);
    out.insert(QStringLiteral("saleId"), saleId);
    return out;
}

QVariantMap RestaurantBridge::sendKot(int orderId, const QString& station)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const QString kot = service().sendKot(orderId, station, &err);
    // Success is read from the ticket number, as completeOrder reads it from the sale id; "kot_no"
    // is there in both cases.
    QVariantMap out = bridgeResult(!kot.isEmpty(), err);
    out.insert(QStringLiteral("kot_no"), kot);
    return out;
}

QVariantMap RestaurantBridge::addItemsToOrder(int orderId, const QVariantList& lines)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const bool ok = service().addItemsToOrder(orderId, bridgeLines(lines), &err);
    return bridgeResult(ok, err);
}

QVariantList RestaurantBridge::todayOrders() const
{
    return mayRead() ? bridgeList(service().todayOrders()) : QVariantList();
}

QVariantList RestaurantBridge::orderList(const QString& from, const QString& to, const QString& status) const
{
    if (!mayRead())
        return {};
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Blank means today. Only the first ten characters are parsed, so a date with a time behind it
    // is accepted too. An unreadable date or a reversed range gives an empty list.
    const QDate first = QDate::fromString(from.trimmed().isEmpty() ? today : from.trimmed().left(10), Qt::ISODate);
    const QDate last = QDate::fromString(to.trimmed().isEmpty() ? today : to.trimmed().left(10), Qt::ISODate);
    if (!first.isValid() || !last.isValid() || first > last)
        return {};
    QSqlQuery q(service().db());
    // The upper bound is the day after the last one and is excluded, so the whole last day is kept
    // whatever the time in created_at. From the 5th to the 5th, the bounds are the 5th and the
    // 6th, and an order at 23:59 on the 5th is in. The newest 500 are returned.
    q.prepare(QStringLiteral("SELECT o.* FROM rst_orders o WHERE o.created_at>=? AND o.created_at<? "
                             "AND (?='' OR o.status=?)")
              + branchScope(QStringLiteral("o")) + QStringLiteral(" ORDER BY o.id DESC LIMIT 500"));
    q.addBindValue(first.toString(Qt::ISODate));
    q.addBindValue(last.addDays(1).toString(Qt::ISODate));
    // Qt binds a null QString as SQL NULL, and NULL='' is not true, so the filter would drop every
    // row. An empty but non-null text means any status.
    const QString wanted = status.isNull() ? QStringLiteral("") : status;
    q.addBindValue(wanted);
    q.addBindValue(wanted);
    return rowsOf(q);
}

QVariantList RestaurantBridge::kitchenOrders(const QString& station) const
{
    return mayRead(true) ? bridgeList(service().kitchenQueue(station)) : QVariantList();
}

QVariantMap RestaurantBridge::kitchenItemAction(int orderItemId, const QString& action, const QString& reason)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const bool ok = service().updateItemKitchenStatus(orderItemId, action, reason, &err);
    return bridgeResult(ok, err);
}

QVariantMap RestaurantBridge::kitchenSummary() const
{
    int waiting = 0;
    int cooking = 0;
    int ready = 0;
    // Without the right the queue is empty, so the counts are all 0 while "ok" is still true.
    const QList<QVariantMap> queue = mayRead(true) ? service().kitchenQueue() : QList<QVariantMap>();
    for (const QVariantMap& row : queue) {
        const QString s = row.value(QStringLiteral("kitchen_status")).toString();
        if (s == QLatin1String("Not Accepted"))
            ++waiting;
        else if (s == QLatin1String("Accepted") || s == QLatin1String("Cooking"))
            ++cooking;
        else if (s == QLatin1String("Ready"))
            ++ready;
    }
    // Accepted lines count as cooking. "total" is the whole queue, including a row whose status
    // fits none of the three, so it can exceed their sum. One line each of Not Accepted, Accepted,
    // Cooking and Ready gives 1, 2, 1 and a total of 4.
    return {{QStringLiteral("not_accepted"), waiting},
            {QStringLiteral("cooking"), cooking},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("total"), int(queue.size())},
            {QStringLiteral("ok"), true}};
}

QVariantMap RestaurantBridge::dashboard() const
{
    // All keys get a value up front, so a refused user and a failed statement both leave a
    // complete map that a screen can show.
    QVariantMap out{{QStringLiteral("today_orders"), 0},  {QStringLiteral("today_sales"), 0.0},
                    {QStringLiteral("open_orders"), 0},   {QStringLiteral("open_tables"), 0},
                    {QStringLiteral("total_tables"), 0},  {QStringLiteral("kitchen_waiting"), 0},
                    {QStringLiteral("top_items"), QVariantList()}, {QStringLiteral("ok"), true}};
    if (!mayRead())
        return out;
    const QString scope = branchScope(QStringLiteral("o"));
    // Today by local time, from its midnight up to but not including the next. The leading space
    // matters, since this is glued directly behind WHERE.
    const QString today = QStringLiteral(" o.created_at>=date('now','localtime') "
                                         "AND o.created_at<date('now','localtime','+1 day')");
    // INDEXED BY is binding in SQLite: if the index is missing or cannot serve the condition, the
    // statement fails and intScalar turns that into 0. A change to this WHERE must keep it usable
    // by that index.
    const QString running = QStringLiteral("FROM rst_orders o INDEXED BY idx_rst_orders_running "
                                           "WHERE o.status NOT IN ('Completed','Cancelled')");
    QSqlQuery q(service().db());
    // No status is excluded here, so cancelled orders are counted, while the takings below leave
    // them out.
    out.insert(QStringLiteral("today_orders"), intScalar(q, QStringLiteral("SELECT COUNT(*) FROM rst_orders o WHERE")
                                                                + today + Restaurant::notMergedAway(QStringLiteral("o"))
                                                                + scope));
    // The day's takings as the desktop's opening page counts them: orders as their sales
    // stand after returns.
    if (q.exec(QStringLiteral("SELECT COALESCE(SUM(o.grand_total - %1),0) FROM rst_orders o WHERE")
                   .arg(SaleReturnedSums::sql(SaleReturnedSums::Part::Total, QStringLiteral("o.sale_id"),
                                              QStringLiteral("o.branch_id")))
               + today
               + QStringLiteral(" AND o.status<>'Cancelled'") + scope)
        && q.next())
        out.insert(QStringLiteral("today_sales"), q.value(0).toDouble());
    // Running orders of any day, not just today's: one left open overnight still counts.
    out.insert(QStringLiteral("open_orders"), intScalar(q, QStringLiteral("SELECT COUNT(*) ") + running + scope));
    // Two running orders at one table count as one open table, and orders without a table are left
    // out.
    out.insert(QStringLiteral("open_tables"),
               intScalar(q, QStringLiteral("SELECT COUNT(DISTINCT o.table_id) ") + running
                                + QStringLiteral(" AND o.table_id>0") + scope));
    out.insert(QStringLiteral("total_tables"), int(service().tables(-1).size()));
    // Lines waiting in the kitchen, of running orders only.
    out.insert(QStringLiteral("kitchen_waiting"),
               intScalar(q, QStringLiteral("SELECT COUNT(*) FROM rst_orders o INDEXED BY idx_rst_orders_running "
                                           "JOIN rst_order_items oi ON oi.order_id=o.id "
                                           "WHERE o.status NOT IN ('Completed','Cancelled') "
                                           "AND oi.kitchen_status IN ('Not Accepted','Accepted','Cooking')")
                                + scope));
    // The day's dishes as Item-wise Menu Sales counts them: what came back of a dish is no
    // sale, a dish that all came back is no top dish.
    QVariantList top;
    // Shared-out returns can leave a tiny remainder instead of 0, which the threshold in HAVING
    // removes: 3 sold and 3 returned drops the dish. Equal quantities are ordered by name, which
    // keeps the five stable between calls.
    if (q.exec(QStringLiteral("SELECT k.grp, TOTAL(k.qty) AS qty")
               + Restaurant::dishLinesFromSql(QStringLiteral("oi.name"), QString(),
                                              today + QStringLiteral(" AND o.status<>'Cancelled'") + scope)
               + QStringLiteral(" GROUP BY k.grp HAVING TOTAL(k.qty)>0.0000005 ORDER BY qty DESC, k.grp LIMIT 5"))) {
        while (q.next())
            top.append(QVariantMap{{QStringLiteral("name"), q.value(0)}, {QStringLiteral("qty"), q.value(1).toDouble()}});
    }
    out.insert(QStringLiteral("top_items"), top);
    return out;
}

QVariantList RestaurantBridge::reportList() const
{
    if (!mayRead())
        return {};
    const std::pair<const char*, const char*> reports[] = {
        {"rst_daily_sales", "Daily Order Sales"}, {"rst_by_type", "Orders by Type"},
        {"rst_by_waiter", "Orders by Waiter"},    {"rst_item_sales", "Item-wise Menu Sales"},
        {"rst_kitchen_perf", "Kitchen Performance"}, {"rst_food_cost", "Food Cost %"}};
    QVariantList out;
    for (const auto& [id, title] : reports)
        out.append(QVariantMap{{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("title"), QLatin1String(title)}});
    return out;
}

QVariantList RestaurantBridge::ingredients(const QString& search) const
{
    if (!mayRead())
        return {};
    const QSqlDatabase connection = service().db();
    QSqlQuery q(connection);
    prepareSearch(q,
                  QStringLiteral("SELECT code, name, base_unit AS unit, average_cost, min_stock FROM mfg_raw_materials "
                                 "WHERE (?='' OR code LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\') "
                                 "ORDER BY name LIMIT 300"),
                  search);
    // Read once before the loop so that all rows are worked out for the same branch.
    const int branch = DatabaseManager::instance().currentBranchId();
    QVariantList out;
    if (!q.exec())
        return out;
    while (q.next()) {
        QVariantMap row = rowMap(q);
        // The stock of the branch the user works in, from the ledger's kept sums, and what a
        // unit of it costs as the kitchen takes it: its value over its quantity.
        const QString code = row.value(QStringLiteral("code")).toString();
        // insert replaces a key that is already there, so the average_cost selected from the
        // material's own row gives way to the branch's figure. Both lookups run once a row, which
        // the LIMIT of 300 keeps in bounds.
        row.insert(QStringLiteral("stock"), MfgStock::onHand(connection, code, branch));
        row.insert(QStringLiteral("average_cost"), Restaurant::MenuRecipes::materialCost(connection, code, branch));
        out.append(row);
    }
    return out;
}

QVariantList RestaurantBridge::recipes(const QString& search) const
{
    if (!mayRead())
        return {};
    QSqlQuery q(service().db());
    // expected_output falls back to the batch size and then to 1 when it is null or 0: an expected
    // output of 0 with a batch of 12 gives 12, and both at 0 give 1. A caller can therefore divide
    // by it without meeting zero.
    prepareSearch(q,
                  QStringLiteral("SELECT recipe_code, recipe_name, COALESCE(NULLIF(expected_output,0), "
                                 "NULLIF(batch_size,0), 1) AS expected_output, COALESCE(estimated_cost,0) AS "
                                 "estimated_cost, COALESCE(status,'Active') AS status FROM mfg_recipes "
                                 "WHERE (?='' OR recipe_code LIKE ? ESCAPE '\\' OR recipe_name LIKE ? ESCAPE '\\') "
                                 "ORDER BY recipe_name LIMIT 300"),
                  search);
    return rowsOf(q);
}

QVariantMap RestaurantBridge::linkMenuRecipe(int itemId, const QString& recipeCode)
{
    if (!restaurantBusiness())
        return bridgeResult(false, notRestaurantText());
    QString err;
    const bool ok = service().linkMenuRecipe(itemId, recipeCode, &err);
    return bridgeResult(ok, err);
}

QVariantMap RestaurantBridge::recipeCost(int itemId) const
{
    if (!mayRead())
        return bridgeResult(false, notRestaurantText());
    // The cost is worked out by the service for the menu item; the recipe code is sent along so
    // that a caller can see which recipe is linked.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("cost"), service().recipeCostForMenuItem(itemId)},
            {QStringLiteral("recipe_code"), service().menuRecipeCode(itemId)}};
}
