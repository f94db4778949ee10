// Restaurant orders, as commands of the shop device (shopdevice.cpp), each through the call
// the restaurant page makes (a dish made with the `dish` command of the roles):
//
//   rstplace <sku> <qty>        a takeaway order of the dish placed from the cart -> "OK rstplace <order no>"
//   rstadd <order> <sku> <qty>  the order's Add Items                          -> "OK rstadd"
//   rstmerge <into> <order>...  the ongoing orders' Merge, the receiving order ticked first
//                                                                              -> "OK rstmerge"
//   rstqty <order> <n> <qty>    the order's Edit: its n-th dish (of its live ones, in line order)
//                               changed to `qty`, then Update Order            -> "OK rstqty"
//   rstsplit <order> <n> [qty]  the order's Split: `qty` of its n-th live dish (the whole line by
//                               default) moved to a new order at the same table
//                                                                    -> "OK rstsplit <new order no>"
//   rstpay <order>              the payment dialog's Pay of the whole bill in cash into the till
//                                                                        -> "OK rstpay <sale id>"
//   rstcancel <order>           the order card's Cancel                        -> "OK rstcancel"
//   rstorders                   today's orders as the order list shows them, oldest first, each
//                               "<order>|<status>|<grand total>|<sale>|<merged into>|<dishes>"
//                               (its live dishes "qty×sku" in sku order)   -> "OK rstorders <json>"

#include "shopdevice_restaurant.h"

#include "data/databasemanager.h"
#include "restaurant/restaurantservice.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::say;

namespace RestaurantDay {

namespace {

Restaurant::RestaurantService& rst()
{
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    service.ensureSchema();
    return service;
}

int restaurantTill()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id LIMIT 1"),
                  {BranchContext::instance().branchId()})
        .toInt();
}

int orderOf(const QString& orderNo)
{
    return rst().orderByNo(orderNo).value(QStringLiteral("id")).toInt();
}

// The cart's line of `qty` of the dish, as the menu puts it there.
QVariantMap dishLine(const QString& sku, double qty)
{
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
    const QVariantMap row = data().getItem(item);
    return {{QStringLiteral("item_id"), item},
            {QStringLiteral("name"), row.value(QStringLiteral("name"))},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), row.value(QStringLiteral("sale_price"))},
            {QStringLiteral("vat_percent"), 0}};
}

void place(const QStringList& w)
{
    QString err;
    const int order = rst().placeOrder({{QStringLiteral("order_type"), QStringLiteral("Takeaway")}},
                                       {dishLine(w.value(1), w.value(2).toDouble())}, &err);
    say(order > 0 ? QStringLiteral("OK rstplace ") + rst().orderById(order).value(QStringLiteral("order_no")).toString()
                  : QStringLiteral("ERROR rstplace ") + err);
}

void add(const QStringList& w)
{
    QString err;
    const int order = orderOf(w.value(1));
    say(order > 0 && rst().addItemsToOrder(order, {dishLine(w.value(2), w.value(3).toDouble())}, &err)
            ? QStringLiteral("OK rstadd")
            : QStringLiteral("ERROR rstadd ") + err);
}

void merge(const QStringList& w)
{
    QList<int> orders;
    for (qsizetype i = 1; i < w.size(); ++i)
        orders << orderOf(w.at(i));
    QString err;
    say(rst().mergeOrders(orders, &err) ? QStringLiteral("OK rstmerge") : QStringLiteral("ERROR rstmerge ") + err);
}

// The order's live dishes in line order, as its edit and split list them.
QList<QVariantMap> liveDishes(int order)
{
    QList<QVariantMap> live;
    for (const QVariantMap& line : rst().orderItems(order))
        if (line.value(QStringLiteral("kitchen_status")).toString() != QLatin1String("Cancelled"))
            live << line;
    return live;
}

void changeQty(const QStringList& w)
{
    const int order = orderOf(w.value(1));
    const int n = w.value(2).toInt();
    QList<QVariantMap> cart;
    const QList<QVariantMap> live = liveDishes(order);
    for (int i = 0; i < live.size(); ++i) {
        const QVariantMap& item = live.at(i);
        QVariantMap line{{QStringLiteral("order_item_id"), item.value(QStringLiteral("id"))},
                         {QStringLiteral("item_id"), item.value(QStringLiteral("item_id"))},
                         {QStringLiteral("name"), item.value(QStringLiteral("name"))},
                         {QStringLiteral("qty"), i + 1 == n ? w.value(3).toDouble() : item.value(QStringLiteral("qty")).toDouble()},
                         {QStringLiteral("unit_price"), item.value(QStringLiteral("unit_price"))}};
        cart << line;
    }
    QString err;
    if (order <= 0 || n < 1 || n > live.size()) {
        say(QStringLiteral("ERROR rstqty no such dish"));
        return;
    }
    if (!rst().updateOrderItems(order, cart, &err)) {
        say(QStringLiteral("ERROR rstqty ") + err);
        return;
    }
    // The page sends what the edit added to the kitchen; nothing new sends nothing.
    QString kot;
    rst().sendKot(order, QString(), &kot);
    say(QStringLiteral("OK rstqty"));
}

void split(const QStringList& w)
{
    const int order = orderOf(w.value(1));
    const int n = w.value(2).toInt();
    const QList<QVariantMap> live = liveDishes(order);
    if (order <= 0 || n < 1 || n > live.size()) {
        say(QStringLiteral("ERROR rstsplit no such dish"));
        return;
    }
    const QVariantMap& line = live.at(n - 1);
    const double qty = w.size() > 3 ? w.value(3).toDouble() : line.value(QStringLiteral("qty")).toDouble();
    QString err;
    const int made = rst().splitOrder(order, {{line.value(QStringLiteral("id")).toInt(), qty}}, &err);
    say(made > 0 ? QStringLiteral("OK rstsplit ") + rst().orderById(made).value(QStringLiteral("order_no")).toString()
                 : QStringLiteral("ERROR rstsplit ") + err);
}

void pay(const QStringList& w)
{
    const int order = orderOf(w.value(1));
    const double total = rst().orderById(order).value(QStringLiteral("grand_total")).toDouble();
    QString err;
    const QString sale = order > 0 ? rst().completeOrder(order, total, QStringLiteral("Cash"), &err, restaurantTill())
                                   : QString();
    say(sale.isEmpty() ? QStringLiteral("ERROR rstpay ") + err : QStringLiteral("OK rstpay ") + sale);
}

void cancel(const QStringList& w)
{
    const int order = orderOf(w.value(1));
    QString err;
    say(order > 0 && rst().cancelOrder(order, QStringLiteral("Guest left"), &err)
            ? QStringLiteral("OK rstcancel")
            : QStringLiteral("ERROR rstcancel ") + err);
}

void orders()
{
    QJsonArray list;
    QList<QVariantMap> today = rst().todayOrders();
    std::reverse(today.begin(), today.end());
    for (const QVariantMap& o : std::as_const(today)) {
        QMap<QString, double> dishes;
        for (const QVariantMap& line : rst().orderItems(o.value(QStringLiteral("id")).toInt())) {
            if (line.value(QStringLiteral("kitchen_status")).toString() == QLatin1String("Cancelled"))
                continue;
            const QString sku = scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"),
                                       {line.value(QStringLiteral("item_id"))})
                                    .toString();
            dishes[sku] += line.value(QStringLiteral("qty")).toDouble();
        }
        QStringList shown;
        for (auto it = dishes.cbegin(); it != dishes.cend(); ++it)
            shown << QStringLiteral("%1×%2").arg(QString::number(it.value(), 'g', 6), it.key());
        list.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(o.value(QStringLiteral("order_no")).toString(), o.value(QStringLiteral("status")).toString(),
                             QString::number(o.value(QStringLiteral("grand_total")).toDouble(), 'f', 2),
                             o.value(QStringLiteral("sale_id")).toString(), o.value(QStringLiteral("merged_into")).toString(),
                             shown.join(QLatin1Char(','))));
    }
    say(QStringLiteral("OK rstorders ") + QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("rstplace"))
        place(w);
    else if (command == QLatin1String("rstadd"))
        add(w);
    else if (command == QLatin1String("rstmerge"))
        merge(w);
    else if (command == QLatin1String("rstqty"))
        changeQty(w);
    else if (command == QLatin1String("rstsplit"))
        split(w);
    else if (command == QLatin1String("rstpay"))
        pay(w);
    else if (command == QLatin1String("rstcancel"))
        cancel(w);
    else if (command == QLatin1String("rstorders"))
        orders();
    else
        return false;
    return true;
}

} // namespace RestaurantDay
