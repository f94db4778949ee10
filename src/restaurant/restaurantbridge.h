#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The restaurant as the phone-sized companion screens reach it (published to them as
// `restaurant`). Every method answers at once with plain values: listings as lists of maps
// keyed by column name (empty when refused or failed), operations as maps with `ok` and,
// when there is a message, `error`. Only a restaurant business answers, and only to a user
// with the right: listings need "restaurant.view" (the kitchen's lists "restaurant.kitchen"
// too); writes go through the restaurant service, which checks its own rights and the
// branch. The desktop windows never use it.
class RestaurantBridge : public QObject
{
    Q_OBJECT

public:
    explicit RestaurantBridge(QObject* parent = nullptr);
    ~RestaurantBridge() override;

    // ---- Configuration, menu and tables ----
    Q_INVOKABLE int businessMode() const;
    Q_INVOKABLE bool isRestaurantMode() const;
    Q_INVOKABLE QVariantMap restaurantConfig() const;
    Q_INVOKABLE QVariantMap saveRestaurantConfig(const QVariantMap& map);
    Q_INVOKABLE QVariantList categories() const;
    Q_INVOKABLE QVariantList menuItems(int categoryId = -1, const QString& search = QString(),
                                       bool onlyAvailable = false) const;
    Q_INVOKABLE QVariantMap menuItemDetail(int id) const;
    Q_INVOKABLE QVariantMap setMenuAvailable(int id, bool available);
    Q_INVOKABLE QVariantList floors() const;
    Q_INVOKABLE QVariantList tables(int floorId = -1) const;
    Q_INVOKABLE QVariantMap saveFloor(const QVariantMap& map);
    Q_INVOKABLE QVariantMap saveTable(const QVariantMap& map);
    Q_INVOKABLE QVariantMap clearTable(int tableId) const;
    Q_INVOKABLE QVariantList waiters() const;
    Q_INVOKABLE QVariantList customerTypes() const;
    Q_INVOKABLE QVariantList stations() const;

    // ---- Orders and kitchen ----
    // Places the order and sends all of it to the kitchen under one ticket.
    Q_INVOKABLE QVariantMap createOrder(const QVariantMap& header, const QVariantList& lines);
    // A take-away placed, sent and billed at once (the money to the account mapped to the
    // payment method).
    Q_INVOKABLE QVariantMap quickOrder(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE QVariantList ongoingOrders(int tableId = -1) const;
    Q_INVOKABLE QVariantMap orderDetail(int orderId) const;
    Q_INVOKABLE QVariantList orderItems(int orderId) const;
    Q_INVOKABLE QVariantMap cancelOrder(int orderId, const QString& reason);
    Q_INVOKABLE QVariantMap completeOrder(int orderId, double paid, const QString& paymentMethod);
    Q_INVOKABLE QVariantMap sendKot(int orderId, const QString& station = QString());
    Q_INVOKABLE QVariantMap addItemsToOrder(int orderId, const QVariantList& lines);
    Q_INVOKABLE QVariantList todayOrders() const;
    // Orders created from `from` to `to` (dates; empty means today), of one status when
    // given, newest first, at most 500.
    Q_INVOKABLE QVariantList orderList(const QString& from, const QString& to, const QString& status) const;
    Q_INVOKABLE QVariantList kitchenOrders(const QString& station = QString()) const;
    Q_INVOKABLE QVariantMap kitchenItemAction(int orderItemId, const QString& action, const QString& reason = QString());
    Q_INVOKABLE QVariantMap kitchenSummary() const;

    // ---- Dashboard, reports and recipes ----
    Q_INVOKABLE QVariantMap dashboard() const;
    Q_INVOKABLE QVariantList reportList() const;
    Q_INVOKABLE QVariantList ingredients(const QString& search = QString()) const;
    Q_INVOKABLE QVariantList recipes(const QString& search = QString()) const;
    Q_INVOKABLE QVariantMap linkMenuRecipe(int itemId, const QString& recipeCode);
    Q_INVOKABLE QVariantMap recipeCost(int itemId) const;

    // Makes sure the restaurant and manufacturing tables exist.
    Q_INVOKABLE void ensureSchema();
};
