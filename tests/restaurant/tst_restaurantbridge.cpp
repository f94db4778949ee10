/*
 * Runs RestaurantBridge on the fixture's database and checks both the maps it returns and the rows
 * left in the order, sales and stock tables. The fixture is opened once, then the books, the
 * restaurant seeds and the business mode are put back before each case, so the cases can rely on
 * fixed table ids and counts. Refused actions come back as a map with ok false and an error text,
 * while refused lists come back empty. Orders go in through the bridge, and SQL is used directly
 * where a case needs a state or a figure that it does not ask the bridge for.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgstock.h"
#include "restaurant/restaurantbridge.h"

// The companion screens' facade: it answers only in a restaurant business and to a user
// with the right, takes and bills orders through the service, and reports in maps.

namespace {

using namespace RestaurantFixture;

// Writes the setting straight to the table. A bridge that already exists must notice the change,
// because the first case switches the mode while holding one.
bool setMode(const QString& mode)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
}

// A one-line order in the list form that the bridge takes; the line is named "Dish" whatever the
// item is called.
QVariantList lines(int itemId, double qty, double price, double vat = 0)
{
    return {orderLine(itemId, qty, price, vat)};
}

} // namespace

class TstRestaurantBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // The mode is set after the reset, so a case that ends in another mode does not affect the
    // next one.
    void init()
    {
        QVERIFY(rstResetWithBooks());
        QVERIFY(setMode(QStringLiteral("Restaurant")));
    }

    // Another kind of business, or a user without the restaurant, gets nothing.
    void onlyForARestaurant()
    {
        RestaurantBridge bridge;
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QVERIFY(bridge.isRestaurantMode());
        QCOMPARE(bridge.businessMode(), 5);
        QVERIFY(setMode(QStringLiteral("General")));
        QVERIFY(!bridge.isRestaurantMode());
        QVariantMap r = bridge.createOrder({}, lines(dish, 1, 20));
        QCOMPARE(r.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(r.value(QStringLiteral("error")).toString(), QStringLiteral("This business is not set up as a restaurant."));
        // A list has no place for an error text, so an empty one is the refusal. The row count
        // after it shows that the refused order was not stored either.
        QVERIFY(bridge.floors().isEmpty());
        QCOMPARE(rows(QStringLiteral("rst_orders")), 0);

        QVERIFY(setMode(QStringLiteral("Restaurant")));
        // The two seeded floors are visible again, which proves that the empty list above came
        // from the mode and not from missing data.
        QCOMPARE(bridge.floors().size(), 2);
        // The mode is right again, so from here on only the role of the employee can cause the
        // refusals.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("technician"),
                                                   MfgFixture::mainBranch());
        QVERIFY(bridge.floors().isEmpty());
        QVERIFY(bridge.todayOrders().isEmpty());
        r = bridge.createOrder({}, lines(dish, 1, 20));
        QVERIFY(r.value(QStringLiteral("error")).toString().contains(QStringLiteral("permission")));
    }

    // The kitchen takes an ingredient at what a unit of its stock is worth, the moving
    // average a production takes it at, and the ingredients list shows that as its cost: not
    // the price the material was made with (30), nor its last purchase's (60).
    void theKitchenTakesIngredientsAtWhatTheirStockIsWorth()
    {
        QString err;
        MfgMaterials::Material rice;
        rice.code = QStringLiteral("RICE");
        rice.name = QStringLiteral("Rice");
        rice.purchasePrice = 30;
        QVERIFY2(MfgMaterials::save(0, rice, nullptr, &err), qPrintable(err));
        // Two posted purchases of 10 KG, at 40 and at 60, give 20 KG worth 1000, an average of 50.
        // That differs from both the material's own price and the last price, so a wrong choice of
        // cost would show.
        for (const double price : {40.0, 60.0}) {
            MfgPurchases::Save bought;
            bought.purchase.date = QDate::currentDate().toString(Qt::ISODate);
            bought.purchase.supplier = QStringLiteral("Mill Co");
            bought.purchase.lines = {{QStringLiteral("RICE"), 10, QStringLiteral("KG"), price}};
            bought.post = true;
            QVERIFY2(MfgPurchases::save(bought, nullptr, &err), qPrintable(err));
        }
        // One dish takes 0.5 KG. The 30 stored on the recipe line is a further cost that must not
        // be used.
        const int dish = recipeDish(QStringLiteral("Khichuri"), 200, QStringLiteral("RCP-R"), 1,
                                    {{QStringLiteral("RICE"), 0.5, 30}});
        RestaurantBridge bridge;
        // Returns the cost of the first ingredient found, or -1 when the search finds none, so an
        // empty list cannot pass for a cost.
        const auto listed = [&bridge] {
            for (const QVariant& v : bridge.ingredients(QStringLiteral("RICE")))
                return v.toMap().value(QStringLiteral("average_cost")).toDouble();
            return -1.0;
        };
        QCOMPARE(listed(), 50.0);
        // Two dishes at 0.5 KG each take 1 KG out of stock.
        QVERIFY(rst().consumeIngredients(dish, 2, QStringLiteral("RST-9")).ok);
        QCOMPARE(num(QStringLiteral("SELECT unit_cost FROM mfg_stock_ledger WHERE transaction_type='Sale Consume'")), 50.0);
        // 20 KG less 1 KG leaves 19 KG, still at 50 each, so 950. Taking stock out at the average
        // leaves the average as it was, which the last check confirms.
        QCOMPARE(MfgStock::heldValue(db(), QStringLiteral("RICE"), MfgFixture::mainBranch()), 19 * 50.0);
        QCOMPARE(listed(), 50.0);
    }

    // An order taken on the phone goes to the kitchen under one ticket.
    void createOrderSendsIt()
    {
        RestaurantBridge bridge;
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        // The whole map is compared, so a refusal must not carry an id or a ticket number.
        QVariantMap r = bridge.createOrder({}, {});
        QCOMPARE(r, (QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Add at least one item.")}}));
        // Table 4 has 2 seats available, so a party of 3 is turned away before any order is made.
        r = bridge.createOrder({{QStringLiteral("table_id"), 4}, {QStringLiteral("persons"), 3}}, lines(dish, 1, 50));
        QCOMPARE(r.value(QStringLiteral("error")).toString(),
                 QStringLiteral("Table T4 has only 2 seat(s) available (you selected 3 persons)."));
        // The same dish is sent as two lines on purpose: they must stay two rows, and both must
        // carry the one ticket number.
        r = bridge.createOrder({{QStringLiteral("table_id"), 1}, {QStringLiteral("persons"), 2}},
                               {orderLine(dish, 1, 50), orderLine(dish, 2, 50)});
        QVERIFY2(r.value(QStringLiteral("ok")).toBool(), qPrintable(r.value(QStringLiteral("error")).toString()));
        const int id = r.value(QStringLiteral("id")).toInt();
        const QString kot = r.value(QStringLiteral("kot_no")).toString();
        QVERIFY(!kot.isEmpty());
        // The first token is 1, so the two refused orders above did not use up a number.
        QCOMPARE(r.value(QStringLiteral("token_no")).toInt(), 1);
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=? AND kot_no=?"), {id, kot}), 2);
        const QVariantMap detail = bridge.orderDetail(id);
        QCOMPARE(detail.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(detail.value(QStringLiteral("items")).toList().size(), 2);
        QCOMPARE(bridge.orderDetail(4242).value(QStringLiteral("ok")).toBool(), false);
        // The order on the table is still open, so clearing it answers Partial.
        QCOMPARE(bridge.clearTable(1).value(QStringLiteral("status")).toString(), QStringLiteral("Partial"));

        // The kitchen screen: counts by status, an action, a second ticket refused.
        const int line = bridge.orderItems(id).first().toMap().value(QStringLiteral("id")).toInt();
        // The action takes the id of a line, not of an order. One line moves to cooking and the
        // other stays not accepted, which gives the counts 1, 1 and 2 below.
        QVERIFY(bridge.kitchenItemAction(line, QStringLiteral("Cooking")).value(QStringLiteral("ok")).toBool());
        const QVariantMap summary = bridge.kitchenSummary();
        QCOMPARE(summary.value(QStringLiteral("cooking")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("not_accepted")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("total")).toInt(), 2);
        // createOrder already put both lines on a ticket, so there is nothing left to send.
        QCOMPARE(bridge.sendKot(id).value(QStringLiteral("ok")).toBool(), false);
        // The dish was never given the Grill station, so filtering by it leaves no orders.
        QCOMPARE(bridge.kitchenOrders(QStringLiteral("Grill")).size(), 0);
    }

    // A take-away placed and billed at once: the money lands in the account of its method.
    void quickOrderBills()
    {
        RestaurantBridge bridge;
        const int dish = menuItem(QStringLiteral("Burger"), 100);
        // Without an account for the money the order is placed and waits to be billed.
        QVariantMap r = bridge.quickOrder({{QStringLiteral("table_id"), 1}}, lines(dish, 2, 100, 5));
        // ok speaks only for placing the order. A caller must also look at saleId and
        // complete_error to learn whether it was billed.
        QVERIFY(r.value(QStringLiteral("ok")).toBool());
        QCOMPARE(r.value(QStringLiteral("saleId")).toString(), QString());
        QCOMPARE(r.value(QStringLiteral("complete_error")).toString(),
                 QStringLiteral("Select a payment account for the Cash payment."));
        // This order comes to 2 x 100 plus 5% VAT, so 210, and it stays among the ongoing orders
        // until it is completed below.
        const int waiting = r.value(QStringLiteral("id")).toInt();
        QCOMPARE(bridge.ongoingOrders().size(), 1);

        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        // With the Cash method mapped to an account, the same kind of call now goes through to a
        // sale.
        dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash);
        r = bridge.quickOrder({{QStringLiteral("table_id"), 1}}, lines(dish, 1, 100));
        const QString saleId = r.value(QStringLiteral("saleId")).toString();
        QVERIFY2(!saleId.isEmpty(), qPrintable(r.value(QStringLiteral("complete_error")).toString()));
        const int id = r.value(QStringLiteral("id")).toInt();
        // Four columns are joined into one text to check them together. The table id 1 that was
        // passed in is stored as 0, because a quick order is a take-away and must not occupy a
        // table.
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || table_id || '/' || order_type || '/' || payment_method "
                                       "FROM rst_orders WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Completed/0/Takeaway/Cash"));
        QCOMPARE(dm().getAccountBalance(cash), 100.0);
        QCOMPARE(num(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}), 100.0);

        // The waiting one is billed later; a second completion gives the same sale.
        r = bridge.completeOrder(waiting, 500, QString());
        QVERIFY(r.value(QStringLiteral("ok")).toBool());
        // Completing twice must not bill twice: the second call returns the existing sale, and the
        // balance and the number of sales below would show a second posting.
        QCOMPARE(bridge.completeOrder(waiting, 500, QString()).value(QStringLiteral("saleId")),
                 r.value(QStringLiteral("saleId")));
        // The balance was 100 and the bill is 210, so it becomes 310. The 500 handed over is not
        // what gets posted.
        QCOMPARE(dm().getAccountBalance(cash), 310.0);
        QCOMPARE(rows(QStringLiteral("sales")), 2);
    }

    // Lists of past orders, the home figures and the configuration.
    void listsAndFigures()
    {
        RestaurantBridge bridge;
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        // The three orders are worth 100, 50 and 150. The first two share table 1, and the third
        // has no table.
        const int a = bridge.createOrder({{QStringLiteral("table_id"), 1}}, lines(dish, 2, 50)).value(QStringLiteral("id")).toInt();
        const int b = bridge.createOrder({{QStringLiteral("table_id"), 1}}, lines(dish, 1, 50)).value(QStringLiteral("id")).toInt();
        const int c = bridge.createOrder({}, lines(dish, 3, 50)).value(QStringLiteral("id")).toInt();
        QVERIFY(bridge.cancelOrder(c, QStringLiteral("Cancelled from mobile")).value(QStringLiteral("ok")).toBool());
        // Moves the first order out of today while leaving it open, so figures for today and
        // figures for open orders can be told apart.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET created_at='2020-05-01 12:00:00' WHERE id=?"), {a}));

        // Without dates the list covers today: b and the cancelled c, but not a.
        QCOMPARE(bridge.orderList(QString(), QString(), QString()).size(), 2);
        // The newest order comes first.
        QCOMPARE(bridge.orderList(QString(), QString(), QString()).first().toMap().value(QStringLiteral("id")).toInt(), c);
        // The start date itself is included, so a counts along with b. The cancelled c is left out
        // by the status.
        QCOMPARE(bridge.orderList(QStringLiteral("2020-05-01"), QString(), QStringLiteral("Pending")).size(), 2);
        // A range that ends before it starts finds nothing; the dates are not swapped.
        QCOMPARE(bridge.orderList(QStringLiteral("2020-05-02"), QStringLiteral("2020-05-01"), QString()).size(), 0);
        // Text that is not a date finds nothing, and the quote in it does not become part of the
        // SQL.
        QCOMPARE(bridge.orderList(QStringLiteral("x' OR 1=1 --"), QString(), QString()).size(), 0);

        const QVariantMap d = bridge.dashboard();
        // b and c were made today, so the cancelled order is counted here.
        QCOMPARE(d.value(QStringLiteral("today_orders")).toInt(), 2);
        // Only b adds to the sales, although it has not been billed yet; c is cancelled and a is
        // from another day.
        QCOMPARE(d.value(QStringLiteral("today_sales")).toDouble(), 50.0);
        // a and b are open whatever their date, and they share table 1, so the next figure is one
        // table.
        QCOMPARE(d.value(QStringLiteral("open_orders")).toInt(), 2);
        QCOMPARE(d.value(QStringLiteral("open_tables")).toInt(), 1);
        QCOMPARE(d.value(QStringLiteral("total_tables")).toInt(), 8);
        // One line each from a and b; the line of the cancelled order no longer waits.
        QCOMPARE(d.value(QStringLiteral("kitchen_waiting")).toInt(), 2);
        QCOMPARE(d.value(QStringLiteral("top_items")).toList().size(), 1);
        // The id of b is not needed, but the order itself counts in the figures above.
        Q_UNUSED(b)

        QVERIFY(bridge.saveRestaurantConfig({{QStringLiteral("block_on_low_stock"), true},
                                             {QStringLiteral("consume_timing"), QStringLiteral("PLACE")}})
                    .value(QStringLiteral("ok"))
                    .toBool());
        QCOMPARE(bridge.restaurantConfig().value(QStringLiteral("block_on_low_stock")).toBool(), true);
        // The value was saved as PLACE and reads back in lower case.
        QCOMPARE(bridge.restaurantConfig().value(QStringLiteral("consume_timing")).toString(), QStringLiteral("place"));
        // These two counts are fixed, so adding a station or a report means changing them here.
        QCOMPARE(bridge.stations().size(), 6);
        QCOMPARE(bridge.reportList().size(), 6);
        QCOMPARE(bridge.menuItemDetail(4242).value(QStringLiteral("error")).toString(), QStringLiteral("Item not found"));
        QCOMPARE(bridge.menuItemDetail(dish).value(QStringLiteral("is_available")).toInt(), 1);
        QVERIFY(bridge.setMenuAvailable(dish, false).value(QStringLiteral("ok")).toBool());
        // The change is read back through a separate call, so it must have been stored and not
        // just acknowledged.
        QCOMPARE(bridge.menuItemDetail(dish).value(QStringLiteral("is_available")).toInt(), 0);
        QCOMPARE(bridge.linkMenuRecipe(dish, QString()).value(QStringLiteral("error")).toString(),
                 QStringLiteral("Item and recipe code are required."));
        // A dish with no recipe linked costs 0 instead of giving an error.
        QCOMPARE(bridge.recipeCost(dish).value(QStringLiteral("cost")).toDouble(), 0.0);
        // The doubled quotes are SQL escapes: the code stored is R'1 and the name is Chef's dal.
        // No expected output is given, yet the bridge must report 1 for it.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name) VALUES ('R''1', 'Chef''s dal')")));
        // The search text holds a quote and a small c, so it must be matched as plain text and
        // without regard to case.
        const QVariantList found = bridge.recipes(QStringLiteral("chef's"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().toMap().value(QStringLiteral("expected_output")).toDouble(), 1.0);
        // A percent sign is searched for as a character. Taken as a wildcard, it would find the
        // recipe just added.
        QCOMPARE(bridge.recipes(QStringLiteral("%")).size(), 0);
    }
};

ORVANE_TEST_MAIN(TstRestaurantBridge)
#include "tst_restaurantbridge.moc"
