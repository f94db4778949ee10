#pragma once

#include "restaurant/restaurantrecipes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <utility>

class TransactionGuard;

namespace Restaurant {

// The outcome of one ingredient ledger move: one entry in `lines` per ledger row written,
// in ingredient order, each with the cost of that row.
struct ConsumeResult
{
    bool ok = false;
    QString error;
    double totalCost = 0.0;
    QList<IngredientLine> lines;
};

// The restaurant's one service: floors and tables, the menu, ingredients taken from the
// manufacturing stock ledger, and orders from placing to billing. The pages, the printing,
// the settings panel and the companion facade reach every restaurant operation through it.
//
// Every write is checked where it enters: the user's right, an authorised branch (never
// All Branches), then one transaction with the records other devices must see queued in
// the outbox inside it; a nested step runs under a savepoint, so a step that fails leaves
// nothing of itself. Reads keep to the branch view. Failures come back as false, 0 or an
// empty text with a user-readable message in `err` (which may be null). GUI thread only.
class RestaurantService : public QObject
{
    Q_OBJECT

public:
    static RestaurantService& instance();
    ~RestaurantService() override;

    RestaurantService(const RestaurantService&) = delete;
    RestaurantService& operator=(const RestaurantService&) = delete;

    // ---- Service and settings (restaurantservice.cpp) ----------------------------------
    // The data layer's main connection (else the named application connection, else Qt's
    // default one), taken anew on every call.
    QSqlDatabase db() const;
    // Restaurant::ensureSchema on db(); the writers run it once per database file.
    void ensureSchema();
    // `ensureSchema` unless it ran on this database file already.
    void ensureSchemaOnce();

    // The module's own settings, kept in the shop's settings table under "rst_" + key. A
    // missing row (or a NULL value) gives `fallback`; a stored empty text is returned as is.
    QString setting(const QString& key, const QString& fallback = QString()) const;
    // Stores (replaces or creates) the row and hands it to the outbox as a shop setting.
    // Needs "restaurant.settings"; false with the reason otherwise.
    bool setSetting(const QString& key, const QString& value, QString* err = nullptr);
    // "place", "accept" (the default, and any other text) or "complete".
    QString consumeTiming() const;
    // On only for the exact text "1".
    bool blockOnLowStock() const;
    // "return" or "waste" (the default, and any other text).
    QString cancelAfterAcceptPolicy() const;
    double defaultVatPercent() const;
    double defaultServiceChargePct() const;
    // Whether dine-in orders may not seat more persons than a table's free seats ("1", on
    // by default).
    bool enforceSeats() const;

    // The sales the repair listed for a person to look at: sale_id, review, created_at.
    QList<QVariantMap> salesForReview() const;

    // ---- Floors and tables (restaurantservice_floors.cpp) --------------------------------
    // Floors and tables of the branch view (a floor or table set up for every branch, as
    // the seeded ones are, belongs to each), active ones only, by their order, then name.
    // Floor: id, name, sort_order, active.
    QList<QVariantMap> floors() const;
    // One floor's tables (all floors for 0 or less), each with what its running orders
    // seat: occupied, available and display_status ("Available", "Partial" or "Full").
    QList<QVariantMap> tables(int floorId = -1) const;
    // Insert (id 0) or update; name, sort_order, active (and for a table floor_id, seats,
    // status). Need "restaurant.tables.manage".
    bool saveFloor(const QVariantMap& data, QString* err = nullptr);
    bool saveTable(const QVariantMap& data, QString* err = nullptr);
    // Deactivate (never remove) a table, or a floor with all its tables; refused while one
    // of them has running orders.
    bool deleteTable(int tableId, QString* err = nullptr);
    bool deleteFloor(int floorId, QString* err = nullptr);
    int tableOccupiedPersons(int tableId) const;
    int runningOrderCountForTable(int tableId) const;
    QString tableStatus(int tableId) const;
    // The row (deleted ones too) with its floor's name; empty when no such table.
    QVariantMap tableById(int tableId) const;
    int tableAvailableSeats(int tableId) const;

    // ---- Menu and waiters (restaurantservice_menu.cpp) -----------------------------------
    // Active categories by their order, then name: id, name, parent_id.
    QList<QVariantMap> menuCategories() const;
    // Active "Menu" and "Product" items (those assigned to the current branch, where items
    // are assigned), of one category when categoryId > 0 and matching the search in name
    // or code, by name, at most 500. `is_available` is the item's own switch for items
    // without stock of their own (menu dishes) and "has branch stock" for stocked ones.
    QList<QVariantMap> menuItems(int categoryId = 0, const QString& search = QString()) const;
    // Employees still employed whose designation names a waiter, server or steward (or
    // whose department is the restaurant); all employed ones when none does. Of the current
    // branch where employees are assigned to branches. id, name; at most 200.
    QList<QVariantMap> waiters() const;

    // ---- Recipes and the ingredient ledger (restaurantservice_ingredients.cpp) ------------
    // Link and unlink need "restaurant.settings" or "inventory.edit".
    bool linkMenuRecipe(int itemId, const QString& recipeCode, QString* err = nullptr);
    bool unlinkMenuRecipe(int itemId, QString* err = nullptr);
    QString menuRecipeCode(int itemId) const;
    QList<IngredientLine> ingredientsForMenuItem(int itemId) const;
    double recipeCostForMenuItem(int itemId) const;
    bool refreshMenuFoodCost(int itemId, QString* err = nullptr);
    // The material's stock in the current branch, from the ledger's kept sums.
    double currentMaterialStock(const QString& materialCode) const;
    double currentMaterialAvgCost(const QString& materialCode) const;
    // Rewrites the running balance of the material's ledger rows in the current branch
    // and returns the stock; -1 when it could not.
    double recalculateMaterialStock(const QString& materialCode, QString* err = nullptr);
    // Moves of `qty` portions of the item's ingredients in the current branch: "Sale
    // Consume" (out; refused on low stock when asked or when the setting is on), "Sale
    // Consume Reverse" (in) and "Waste" (out, never refused). Each is one transaction, or a
    // savepoint inside the caller's, and leaves nothing when it fails.
    ConsumeResult consumeIngredients(int itemId, double qty, const QString& orderRef, bool blockOnLowStockFlag = false);
    // What the order's recipes want of each ingredient that the branch does not hold: a
    // line that took its ingredients left the balance below 0, one still to take them
    // needs more than is held. One text a material ("Not enough Flour: 0.4 kg short,
    // -0.4 kg held."), in code order; empty when nothing is short.
    QStringList ingredientShortages(int orderId) const;
    ConsumeResult reverseIngredients(int itemId, double qty, const QString& orderRef);
    ConsumeResult recordWaste(int itemId, double qty, const QString& orderRef, const QString& reason = QString());

    // ---- Numbers (restaurantservice_numbers.cpp) -----------------------------------------
    // Today's next order number: the prefix setting, this device's code and the date, then
    // one above the highest counter in use ("RST-D-261218-001"). Numbers are drawn, not
    // reserved; the writer's insert takes them.
    QString nextOrderNo() const;
    // One above this device's highest token of today; 1 for the day's first order.
    int nextTokenNo() const;
    // "KOT-" + this device's code + the date + the counter, as order numbers.
    QString nextKotNo() const;

    // ---- Placing an order (restaurantservice_orders.cpp) ---------------------------------
    // Places the order with its lines in one transaction: the seat check of a dine-in
    // table, numbers, lines "Not Accepted", totals, the ingredients when they are taken at
    // placing, and the order's record in the outbox. Needs "restaurant.order.create". The
    // new order's id, or 0 with the reason.
    int placeOrder(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);

    // ---- Reading orders (restaurantservice_queries.cpp) ----------------------------------
    // Orders of the branch view. One order by id or number (empty when none); its lines,
    // cancelled ones included, in line order.
    QVariantMap orderById(int orderId) const;
    QVariantMap orderByNo(const QString& orderNo) const;
    QList<QVariantMap> orderItems(int orderId) const;
    // How many lines each order holds, counted as orderItems() lists them (cancelled ones
    // included), in one read for all of them. An order without lines, or outside the
    // branch view, is left out.
    QHash<int, int> orderLineCounts(const QList<int>& orderIds) const;
    // Running orders (of one table when tableId > 0), newest first.
    QList<QVariantMap> ongoingOrders(int tableId = -1) const;
    // Today's orders of every status, newest first.
    QList<QVariantMap> todayOrders() const;
    // Lines of running orders the kitchen has still to prepare or serve (of one station
    // when given), oldest first, each with its order's order_no, token_no, table_name,
    // waiter_name and order_time.
    QList<QVariantMap> kitchenQueue(const QString& station = QString()) const;
    // Pending orders of the source with a line not yet sent to the kitchen.
    int countBySource(const QString& source) const;

    // ---- The kitchen (restaurantservice_kitchen.cpp) -------------------------------------
    // Sets a running order's status to one of the running statuses ("Pending", "Cooking",
    // "Ready", "Served"); completion and cancellation have their own operations.
    bool updateOrderStatus(int orderId, const QString& status, QString* err = nullptr);
    // Moves a line of a running order on in the kitchen: "Accepted", "Cooking", "Ready",
    // "Served" (forward only) or "Cancelled" (with `reason`). Takes or gives back its
    // ingredients by the settings, recomputes the order's totals when a line is cancelled
    // and its status from its lines. A failed ingredient move does not stop the change:
    // true, with the move's message in `err`.
    bool updateItemKitchenStatus(int orderItemId, const QString& status, const QString& reason = QString(),
                                 QString* err = nullptr);
    // Gives the order's lines not yet sent (of one station when given) a new ticket
    // number and returns it; refused when no line is waiting.
    QString sendKot(int orderId, const QString& station = QString(), QString* err = nullptr);

    // ---- Changing orders (restaurantservice_edit.cpp) ------------------------------------
    // Each is one transaction with the order's record in the outbox.
    // Cancels a running order and every line of it. Needs "restaurant.order.delete".
    bool cancelOrder(int orderId, const QString& reason, QString* err = nullptr);
    // More lines on a running order, "Not Accepted". Needs "restaurant.order.edit".
    bool addItemsToOrder(int orderId, const QList<QVariantMap>& lines, QString* err = nullptr);
    // Makes the order's lines the edited list (`order_item_id` names a kept line): more of
    // a line the kitchen has becomes a new line, less gives back or wastes ingredients,
    // lines left out are cancelled. A non-empty `customer` ("customer_id", "customer_name",
    // "customer_type") becomes the order's customer in the same transaction.
    bool updateOrderItems(int orderId, const QList<QVariantMap>& lines, QString* err = nullptr,
                          const QVariantMap& customer = {});
    // Moves (line id, quantity) into a new order on `newTableId` (0: the same table); the
    // new order's id, or 0.
    int splitOrder(int orderId, const QList<std::pair<int, double>>& moves, QString* err = nullptr,
                   int newTableId = 0);
    // Every line of the second and later orders into the first; those are closed.
    bool mergeOrders(const QList<int>& orderIds, QString* err = nullptr);

    // ---- Billing (restaurantservice_complete.cpp) ----------------------------------------
    // Bills the order as a sale with the amount received (up to the grand total) posted to
    // `accountId` (0: the account mapped to the payment method) and closes the order, all
    // in one transaction. A completed order gives back its sale id. Needs "sales.create".
    // The sale id, or empty; on success `err` may carry a warning (a deferred ingredient
    // move that failed).
    QString completeOrder(int orderId, double paid, const QString& paymentMethod, QString* err = nullptr,
                          int accountId = 0);

signals:
    // The stored state of the order changed (lines, quantities, totals, status, table,
    // payment or billing).
    void orderChanged(int orderId);
    // What the kitchen sees changed (new lines, kitchen status, a ticket, moved lines).
    void kitchenUpdated();

private:
    RestaurantService();

    // The entry check of every write: the right (any of `rights`), then a usable branch.
    bool beginWrite(const QStringList& rights, int* branchId, QString* err);

    // The one writer behind the three ledger moves; checks nothing of the user's.
    ConsumeResult applyLedgerMove(int itemId, double qty, const QString& orderRef, const QString& txType, bool isOut,
                                  bool blockOnLow, const QString& notes);
    // The ingredients of one order line, taken at most once (`ingredient_consumed`), and
    // given back or wasted by the line's kitchen status before its cancellation.
    bool consumeForOrderItem(int orderItemId, QString* err);
    bool reverseForOrderItem(int orderItemId, const QString& statusBefore, QString* err);
    // Recomputes the order's money figures from its live lines.
    bool recalcOrderTotals(int orderId, QString* err = nullptr);
    // Hands the order (with its lines) to the outbox; inside the writer's transaction.
    bool queueOrder(int orderId, QString* err);
    // Line checks and the insert of lines, shared by placing and adding.
    bool checkOrderLines(const QList<QVariantMap>& lines, QString* err) const;
    bool insertOrderLines(int orderId, const QList<QVariantMap>& lines, QList<int>* newIds, QString* err);
    // The order row whatever the branch view (empty when none).
    QVariantMap orderRow(int orderId) const;
    // The entry check of a change to an existing order: the right, the branch, the order
    // of this branch and still running.
    bool beginOrderWrite(int orderId, const QStringList& rights, const QString& closedMessage, QVariantMap* order,
                         QString* err);
    // The kitchen change of one line inside the caller's transaction; ingredient failures
    // land in `warning`.
    bool changeItemStatus(int orderItemId, const QString& status, const QString& reason, int* orderId,
                          QString* warning, QString* err);
    // Writes the status the order's live lines give it (nothing when it has none).
    bool deriveOrderStatus(int orderId, QString* err);
    // The end of a change to an order's lines: totals, status, the outbox, the commit and
    // the signals; `warning` goes to `err` on success.
    bool finishLineChange(int orderId, TransactionGuard& tx, const QString& warning, QString* err);
    // The table an order may sit at: active and of `branch` (or of every branch); else
    // "Table no longer exists.".
    bool usableTable(int tableId, int branch, QVariantMap* table, QString* err) const;
    // Refuses, with the reason, seating `persons` (at least one) at a table with fewer free
    // seats; true when the shop does not enforce seats.
    bool checkFreeSeats(int tableId, const QString& tableName, int persons, QString* err) const;
    // Inserts a copy of the order's header under new numbers; the new id, or 0.
    int copyOrderHeader(int sourceId, QString* err);
};

} // namespace Restaurant
