// A restaurant business on disk, for pictures of its screens at their real size: the
// Restaurant business mode, two floors of tables, six waiters, a menu of 40 dishes cooked
// from recipes over 10 stocked ingredients and 6 bottled drinks kept in stock, a cash box
// and a wallet account; then a given number of orders of earlier days (default 100,000, two
// lines each, completed, cancelled or merged, over about a year) and an evening of today
// placed through the restaurant service: running tables at every kitchen stage, a split, a
// merge, a cancel, a discount and bills paid in cash and by wallet. With 0 orders the
// file is an empty restaurant: the mode and nothing else.
// Run by hand: ./bench_restaurantshop <out.db> [past orders]; then
// ORVANE_SCREENSHOT_DB=<out.db> ORVANE_SCREENSHOT_SIZE=1280x720 ORVANE_SCREENSHOT_PAGE=37 bash scripts/screenshot

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "restaurant/restaurantservice.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

// The order of this list carries meaning: fillMenu picks category, kitchen station, price and
// ingredients from a dish's position. A name put in the middle shifts all of these for the dishes
// behind it, so 0 to 4 are Rice, 5 to 7 Curry, 8 to 11 Kebab, and so on.
const char* const kDishes[] = {"Kacchi Biryani", "Chicken Biryani", "Beef Tehari", "Morog Polao", "Plain Polao",
                               "Chicken Roast", "Beef Rezala", "Mutton Kala Bhuna", "Chicken Tikka", "Beef Sheek Kebab",
                               "Reshmi Kebab", "Chicken Fry", "Prawn Malai Curry", "Rui Fish Curry", "Hilsa Bhuna",
                               "Dal Makhani", "Mixed Vegetable", "Chicken Soup", "Thai Soup", "Fried Rice",
                               "Chicken Chowmein", "Beef Chilli Dry", "Chicken Shashlik", "Naan", "Butter Naan",
                               "Paratha", "Garlic Naan", "Green Salad", "Raita", "Firni", "Jorda", "Rasmalai",
                               "Kheer", "Mango Lassi", "Borhani", "Lemon Mint", "Falooda", "Chicken Burger",
                               "Beef Burger", "French Fries"};
// Prices, costs and the recipe-free stock setup also follow from the position here; the evening
// orders take these bottles in turn.
const char* const kDrinks[] = {"Mineral Water 500ml", "Coca-Cola 250ml", "Sprite 250ml", "Pepsi 500ml", "7UP 250ml",
                               "Mojo 250ml"};
// fillPastOrders repeats these six names in its SQL, keyed on i % 6, so both lists must keep the
// same names in the same order.
const char* const kWaiters[] = {"Rana Ahmed", "Sumon Mia", "Jahid Hasan", "Liton Das", "Sabbir Hossain",
                                "Rubel Khan"};
// The recipes index this list with a literal 10, so its length and that modulus have to change
// together.
const char* const kMaterials[] = {"RICE", "CHICKEN", "BEEF", "MUTTON", "FISH", "FLOUR", "OIL", "ONION", "SPICE",
                                  "MILK"};

// Binds the values to the question marks in list order and runs the statement. The caller's query
// is taken by reference so that a SELECT can be read from it afterwards, starting with next(). A
// failure is printed here with its SQL, so callers only pass the false on.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds = {})
{
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec())
        return true;
    std::fprintf(stderr, "failed: %s\n  %s\n", qPrintable(q.lastError().text()), qPrintable(sql));
    return false;
}

// Adds an open Asset account with a zero balance and returns its row id, or 0 when the insert
// fails; main stops the fill unless both ids are above 0. The number is built from the name, so
// "Cash" gets "AC-Cash".
int addAccount(QSqlQuery& q, const QString& name, int branch)
{
    if (!run(q, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                               "branch_id) VALUES (?, 'Asset', ?, 0, 0, ?)"),
             {name, QStringLiteral("AC-") + name, branch}))
        return 0;
    return q.lastInsertId().toInt();
}

// The menu, the ingredients and the staff; the ids of the dishes and of the drinks.
bool fillMenu(QSqlDatabase db, QList<int>* dishes, QList<int>* drinks)
{
    // Rows are made in the order they refer to each other: categories before the items that hold
    // their ids, ingredients before recipes, a recipe before its link to the dish. The first
    // failure clears ok, which ends the running loop and skips the later ones.
    DatabaseManager& dm = DatabaseManager::instance();
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    QSqlQuery q(db);
    bool ok = run(q, QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ('Rice', 1), ('Curry', 2), "
                                    "('Kebab', 3), ('Bread', 4), ('Dessert', 5), ('Drinks', 6)"));
    // Looks up the id by name instead of assuming that the ids start at 1; a missing category
    // gives 0.
    const auto category = [&q](const char* name) {
        return run(q, QStringLiteral("SELECT id FROM categories WHERE name=?"), {QLatin1String(name)}) && q.next()
            ? q.value(0).toInt()
            : 0;
    };
    const int rice = category("Rice");
    const int curry = category("Curry");
    const int kebab = category("Kebab");
    const int bread = category("Bread");
    const int dessert = category("Dessert");
    const int drinksCategory = category("Drinks");
    // Each ingredient gets a master row and one opening purchase of 400 KG dated three days back,
    // ahead of the evening's orders. The unit cost climbs by 70 from 60: RICE at m = 0 costs 60
    // and its purchase is worth 24000, MILK at m = 9 costs 690.
    for (int m = 0; ok && m < int(std::size(kMaterials)); ++m) {
        const QString code = QLatin1String(kMaterials[m]);
        const double cost = 60.0 + 70.0 * m;
        ok = run(q, QStringLiteral("INSERT INTO mfg_raw_materials (code, name, category, base_unit, active, "
                                   "average_cost, min_stock) VALUES (?, ?, 'Kitchen', 'KG', 'Yes', ?, 5)"),
                 {code, code.left(1) + code.mid(1).toLower(), cost})
          && run(q, QStringLiteral("INSERT INTO mfg_stock_ledger (transaction_date, material_code, transaction_type, "
                                   "reference_no, qty_in, qty_out, unit_cost, total_value, branch_id) VALUES "
                                   "(date('now','localtime','-3 days'), ?, 'Purchase', 'OPENING', 400, 0, ?, ?, ?)"),
                 {code, cost, 400 * cost, dm.currentBranchId()});
    }
    for (int d = 0; ok && d < int(std::size(kDishes)); ++d) {
        // The thresholds are positions in kDishes and are tested from the left, so Curry takes two
        // ranges, 5 to 7 and 12 to 22. Positions 33 and up fall through to Drinks.
        const int cat = d < 5 ? rice : d < 8 ? curry : d < 12 ? kebab : d < 23 ? curry : d < 27 ? bread : d < 33 ? dessert
                                                                                                                : drinksCategory;
        QString err;
        // The price formula spreads the dishes between 60 and 459 without a table: dish 0 sells at
        // 60, dish 10 at 430, and dish 11 wraps round to 67. As 37 and 400 share no factor, the 40
        // prices all differ.
        const int id = dm.addItem({{QStringLiteral("name"), QLatin1String(kDishes[d])},
                                   {QStringLiteral("sale_price"), 60 + (d * 37) % 400},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Menu")},
                                   {QStringLiteral("category_id"), cat},
                                   {QStringLiteral("kitchen_station"), d < 12 ? QStringLiteral("Main Kitchen")
                                                                              : QStringLiteral("Grill")}},
                                  {}, &err);
        // Padded to three digits, from RCP-001 for the first dish to RCP-040 for the last. The
        // recipe, its two ingredient rows and the link to the dish all use this code.
        const QString code = QStringLiteral("RCP-%1").arg(d + 1, 3, 10, QLatin1Char('0'));
        // Each recipe is for a batch of 10 and uses 2.5 KG of one ingredient and 1.5 KG of the one
        // three places on: dish 0 takes RICE and MUTTON, dish 8 SPICE and, after wrapping,
        // CHICKEN. The offset of 3 keeps the two from ever being the same. The link comes last
        // because it names the recipe written just before.
        ok = id > 0
          && run(q, QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, finished_product_id, batch_size, "
                                   "expected_output, status) VALUES (?, ?, ?, 10, 10, 'Active')"),
                 {code, QLatin1String(kDishes[d]), id})
          && run(q, QStringLiteral("INSERT INTO mfg_recipe_items (recipe_code, material_code, required_qty, unit, "
                                   "unit_cost, line_cost) VALUES (?, ?, 2.5, 'KG', 0, 0), (?, ?, 1.5, 'KG', 0, 0)"),
                 {code, QLatin1String(kMaterials[d % 10]), code, QLatin1String(kMaterials[(d + 3) % 10])})
          && rst.linkMenuRecipe(id, code, &err);
        if (!ok)
            std::fprintf(stderr, "dish %d: %s\n", d, qPrintable(err));
        // Ids are kept in list order, which fillPastOrders and fillEvening rely on. After a
        // failure the list may end in an unusable id, but the false result keeps main from using
        // it.
        dishes->append(id);
    }
    // Bottled drinks are plain products with no recipe; their stock comes from the opening
    // quantity. Cost rises by 8 and price by 10 per position, so the first sells at 30 for a cost
    // of 20 and the sixth at 80 for 60. The evening asks for at most 8 of each, well within the
    // 120.
    for (int d = 0; ok && d < int(std::size(kDrinks)); ++d) {
        QString err;
        const int id = dm.addItem({{QStringLiteral("name"), QLatin1String(kDrinks[d])},
                                   {QStringLiteral("sale_price"), 30 + d * 10},
                                   {QStringLiteral("purchase_price"), 20 + d * 8},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Product")},
                                   {QStringLiteral("category_id"), drinksCategory},
                                   {QStringLiteral("opening_qty"), 120},
                                   {QStringLiteral("opening_cost"), 20 + d * 8}},
                                  {}, &err);
        ok = id > 0;
        drinks->append(id);
    }
    // Inserted in array order, because the past orders work out a waiter's id as the lowest
    // employee id plus i % 6 and pair it with a name by the same remainder.
    for (int w = 0; ok && w < int(std::size(kWaiters)); ++w)
        ok = run(q, QStringLiteral("INSERT INTO hr_employees (employee_id, name, designation, department, status) "
                                   "VALUES (?, ?, 'Waiter', 'Restaurant', 'Active')"),
                 {QStringLiteral("EMP-W%1").arg(w + 1), QLatin1String(kWaiters[w])});
    return ok;
}

// Orders of earlier days straight in SQL: two lines each, nine in ten completed, the
// rest cancelled or merged into the order before them.
bool fillPastOrders(QSqlDatabase db, int orders, const QList<int>& dishes, int branch)
{
    // Needs a filled menu and staff, and at least one order, since the count is a divisor in the
    // date formula. Only the first dish id and the number of dishes go into the SQL, so the dish
    // ids must run without gaps.
    QSqlQuery q(db);
    const QString first = QString::number(dishes.first());
    const QString count = QString::number(dishes.size());
    // One transaction around all the rows spares SQLite a commit for each statement. It has to be
    // committed before main copies the database, because the copy is made over a second connection
    // that sees committed rows only.
    bool ok = exec(db, QStringLiteral("BEGIN"));
    // Everything about an order follows from its number i. Larger numbers are older: of 100,000
    // orders, i = 1 is 1 day back, i = 50,000 is 183 and the last is 366, at times from 11:00 to
    // 21:59. A remainder of 7 by 20 cancels, 5 by 33 merges, and cancelling wins when both hold,
    // as for i = 467. Tables are taken as eight consecutive ids. Amounts stay 0 until the lines
    // exist.
    ok = ok
      && exec(db, series(orders)
                      + QStringLiteral(
                          " INSERT INTO rst_orders (order_no, token_no, order_type, source, customer_name, customer_type, "
                          "waiter_id, waiter_name, table_id, table_name, persons, status, subtotal, discount, vat, "
                          "service_charge_pct, service_charge, grand_total, paid_amount, payment_method, created_at, "
                          "completed_at, cancel_reason, merged_into, branch_id, uuid, updated_at) "
                          "SELECT 'RST-P-' || printf('%07d', i), 1 + i % 150, CASE WHEN i % 6 = 0 THEN 'Takeaway' "
                          "ELSE 'DineIn' END, 'pos', 'Walk-In', 'Walk In', (SELECT MIN(id) FROM hr_employees) + i % 6, "
                          "CASE i % 6 WHEN 0 THEN 'Rana Ahmed' WHEN 1 THEN 'Sumon Mia' WHEN 2 THEN 'Jahid Hasan' "
                          "WHEN 3 THEN 'Liton Das' WHEN 4 THEN 'Sabbir Hossain' ELSE 'Rubel Khan' END, "
                          "CASE WHEN i % 6 = 0 THEN 0 ELSE (SELECT MIN(id) FROM rst_tables) + i % 8 END, "
                          "CASE WHEN i % 6 = 0 THEN NULL ELSE (SELECT name FROM rst_tables WHERE id = "
                          "(SELECT MIN(id) FROM rst_tables) + i % 8) END, 1 + i % 5, "
                          "CASE WHEN i % 20 = 7 OR i % 33 = 5 THEN 'Cancelled' ELSE 'Completed' END, "
                          "0, CASE WHEN i % 9 = 0 THEN 20 ELSE 0 END, 0, 0, 0, 0, 0, "
                          "CASE WHEN i % 4 = 0 THEN 'bKash' ELSE 'Cash' END, "
                          "datetime('now','localtime','start of day', '-' || (1 + i * 365 / %1) || ' days', "
                          "'+' || (11 * 60 + (i * 7) % 660) || ' minutes'), NULL, "
                          "CASE WHEN i % 20 = 7 THEN 'Guest left' WHEN i % 33 = 5 THEN 'Merged into #RST-P-' || "
                          "printf('%07d', i - 1) END, CASE WHEN i % 33 = 5 AND i % 20 <> 7 THEN 'RST-P-' || "
                          "printf('%07d', i - 1) END, %2, 'past-' || i, datetime('now','localtime') FROM n")
                            .arg(orders)
                            .arg(branch));
    // The lines of every order but the merged ones (theirs went to the order before).
    for (const char* line : {"0, 2", "7, 1"}) {
        // The first number shifts the choice of dish and also ends the line's uuid; the second is
        // the quantity. So each order gets two of one dish and one of another.
        const QStringList parts = QString::fromLatin1(line).split(QStringLiteral(", "));
        // The dish is the first id plus (order id + shift) % dish count: with 40 dishes, order id
        // 45 gets positions 5 and 12. Lines of cancelled orders are kept but marked Cancelled,
        // with no cost and nothing consumed. Joining to items copies the name and price into the
        // line, as they stand now.
        ok = ok
          && exec(db, QStringLiteral("INSERT INTO rst_order_items (order_id, item_id, name, qty, unit_price, vat, "
                                     "line_total, kitchen_status, ingredient_consumed, cost_snapshot, uuid) "
                                     "SELECT o.id, i.id, i.name, %1, i.sale_price, 0, %1 * i.sale_price, "
                                     "CASE WHEN o.status='Cancelled' THEN 'Cancelled' ELSE 'Served' END, "
                                     "CASE WHEN o.status='Cancelled' THEN 0 ELSE 1 END, "
                                     "CASE WHEN o.status='Cancelled' THEN 0 ELSE %1 * COALESCE(i.food_cost,0) END, "
                                     "'past-line-' || o.id || '-%3' FROM rst_orders o JOIN items i ON i.id = %4 + "
                                     "((o.id + %3) % %2) WHERE o.order_no LIKE 'RST-P-%' AND o.merged_into IS NULL")
                          .arg(parts.at(1), count, parts.at(0), first));
    }
    // Two updates are needed because SQLite works out every right-hand side of an UPDATE from the
    // row's old values; in a single one the total would still see a subtotal of 0. For the same
    // reason MIN(discount, subtotal) is written out each time. That cap brings the discount of a
    // cancelled or merged order down to 0, so its total cannot go negative.
    ok = ok
      && exec(db, QStringLiteral("UPDATE rst_orders SET subtotal = (SELECT COALESCE(SUM(line_total),0) FROM "
                                 "rst_order_items oi WHERE oi.order_id = rst_orders.id AND oi.kitchen_status <> "
                                 "'Cancelled') WHERE order_no LIKE 'RST-P-%'"))
      && exec(db, QStringLiteral("UPDATE rst_orders SET discount = MIN(discount, subtotal), grand_total = subtotal - "
                                 "MIN(discount, subtotal), paid_amount = CASE WHEN status='Completed' THEN subtotal - "
                                 "MIN(discount, subtotal) ELSE 0 END, completed_at = CASE WHEN status='Completed' THEN "
                                 "datetime(created_at, '+40 minutes') END WHERE order_no LIKE 'RST-P-%'"))
      && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// Today's evening through the service, as the screens would place it.
bool fillEvening(const QList<int>& dishes, const QList<int>& drinks, int cash, int wallet)
{
    // Expects at least one active table, one employee, and filled dish and drink lists, since the
    // size of each is used as a divisor below. Unlike the past orders, these go through placeOrder
    // and the other service calls.
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    QSqlQuery q(rst.db());
    QList<int> tables;
    QStringList names;
    if (!run(q, QStringLiteral("SELECT id, name FROM rst_tables WHERE active=1 ORDER BY id")))
        return false;
    while (q.next()) {
        tables << q.value(0).toInt();
        names << q.value(1).toString();
    }
    QList<int> waiters;
    QStringList waiterNames;
    if (!run(q, QStringLiteral("SELECT id, name FROM hr_employees ORDER BY id")))
        return false;
    while (q.next()) {
        waiters << q.value(0).toInt();
        waiterNames << q.value(1).toString();
    }
    // Reuses q, which is free by now because the table and waiter rows were read to the end above.
    // An unknown item gives price 0 and an empty name.
    const auto priceOf = [&q](int item) {
        return run(q, QStringLiteral("SELECT sale_price, name FROM items WHERE id=?"), {item}) && q.next()
            ? std::pair<double, QString>{q.value(0).toDouble(), q.value(1).toString()}
            : std::pair<double, QString>{0.0, QString()};
    };
    const auto line = [&](int item, double qty) {
        const auto [price, name] = priceOf(item);
        return QVariantMap{{QStringLiteral("item_id"), item}, {QStringLiteral("name"), name},
                           {QStringLiteral("qty"), qty},      {QStringLiteral("unit_price"), price},
                           {QStringLiteral("vat_percent"), 5}};
    };
    QString err;
    // Gets exactly one id per pass of the loop below, from the first attempt or the second, so
    // position i here is evening order i. The fixed positions 17 to 20 and the first sixteen bills
    // depend on that.
    QList<int> placed;
    for (int i = 0; i < 24; ++i) {
        // Every fifth order is a takeaway: 4, 9, 14 and 19 of the 24. Those carry no table and no
        // service charge.
        const bool takeaway = i % 5 == 4;
        const int t = i % tables.size();
        QVariantMap header{{QStringLiteral("order_type"), takeaway ? QStringLiteral("Takeaway") : QStringLiteral("DineIn")},
                           {QStringLiteral("waiter_id"), waiters.at(i % waiters.size())},
                           {QStringLiteral("waiter_name"), waiterNames.at(i % waiters.size())},
                           {QStringLiteral("persons"), 2},
                           {QStringLiteral("service_charge_pct"), takeaway ? 0 : 5},
                           {QStringLiteral("discount"), i == 3 ? 50 : 0}};
        if (!takeaway) {
            header.insert(QStringLiteral("table_id"), tables.at(t));
            header.insert(QStringLiteral("table_name"), names.at(t));
        }
        // The steps 7 and 11 scatter the dishes over the menu: order 2 takes three of position 14,
        // one of position 25 and two of the third drink. With 40 dishes the two positions never
        // coincide, as they always differ by an odd number.
        const int id = rst.placeOrder(header,
                                      {line(dishes.at((i * 7) % dishes.size()), 1 + i % 3),
                                       line(dishes.at((i * 11 + 3) % dishes.size()), 1),
                                       line(drinks.at(i % drinks.size()), 2)},
                                      &err);
        if (id <= 0) {
            // A table full for the evening takes its guests away instead.
            header.remove(QStringLiteral("table_id"));
            header.remove(QStringLiteral("table_name"));
            header.insert(QStringLiteral("order_type"), QStringLiteral("Takeaway"));
            // The second attempt has one line only and a header without a table. If that is
            // refused too, the evening is given up, as a gap in placed would shift the later
            // positions.
            const int again = rst.placeOrder(header, {line(dishes.at(i % dishes.size()), 1)}, &err);
            if (again <= 0) {
                std::fprintf(stderr, "order %d: %s\n", i, qPrintable(err));
                return false;
            }
            placed << again;
            continue;
        }
        rst.sendKot(id, QString(), &err);
        placed << id;
    }
    // The kitchen at every stage, the bills of the first sixteen, a split, a merge, a cancel.
    const auto lines = [&rst](int order) {
        QList<int> out;
        for (const QVariantMap& l : rst.orderItems(order))
            out << l.value(QStringLiteral("id")).toInt();
        return out;
    };
    for (int i = 0; i < placed.size(); ++i) {
        const QList<int> ids = lines(placed.at(i));
        // Orders 0 to 15 are served so that they can be billed below. From 16 on the stages repeat
        // in fours: 16 Accepted, 17 Cooking, 18 Ready, 19 left as it is, then 20 Accepted again.
        const QString stage = i < 16 ? QStringLiteral("Served")
                                     : QStringList{QStringLiteral("Accepted"), QStringLiteral("Cooking"),
                                                   QStringLiteral("Ready"), QStringLiteral("Not Accepted")}
                                           .at(i % 4);
        for (const int l : ids) {
            if (stage != QLatin1String("Not Accepted"))
                rst.updateItemKitchenStatus(l, stage, QString(), &err);
        }
    }
    // The split, merge and cancel use positions 17 to 20, outside the sixteen that are billed, so
    // they cannot change a bill. Orders 16 and 21 to 23 stay running for the screens.
    rst.splitOrder(placed.at(17), {{lines(placed.at(17)).first(), 1}}, &err);
    rst.mergeOrders({placed.at(18), placed.at(19)}, &err);
    rst.cancelOrder(placed.at(20), QStringLiteral("Guest left"), &err);
    // The limit matches the Served range above. The amount due is read from the stored order just
    // before paying, so it is the service's own total and not one worked out here. Every third
    // bill, six in all, goes to the wallet and ten go to cash, each with its matching account id.
    // An empty result means the bill was not completed.
    for (int i = 0; i < 16; ++i) {
        const double due = rst.orderById(placed.at(i)).value(QStringLiteral("grand_total")).toDouble();
        const bool byWallet = i % 3 == 0;
        if (rst.completeOrder(placed.at(i), due, byWallet ? QStringLiteral("bKash") : QStringLiteral("Cash"), &err,
                              byWallet ? wallet : cash)
                .isEmpty()) {
            std::fprintf(stderr, "bill %d: %s\n", i, qPrintable(err));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.db> [past orders]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number reads as 0 and a negative count is raised to 0, so both give the
    // empty restaurant; only a missing argument gives 100,000.
    const int orders = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 100000;
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);
    DatabaseManager& dm = DatabaseManager::instance();
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    // Comes before the fill, which uses the rst_ tables by name in plain SQL.
    rst.ensureSchema();
    QSqlDatabase db = dm.database();
    QElapsedTimer fill;
    fill.start();
    // Written for every count, so that a run with 0 orders still leaves a database in restaurant
    // mode.
    bool ok = exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', "
                                      "'Restaurant')"));
    if (ok && orders > 0) {
        QList<int> dishes;
        QList<int> drinks;
        QSqlQuery q(db);
        const int branch = dm.currentBranchId();
        const int cash = addAccount(q, QStringLiteral("Cash"), branch);
        const int wallet = addAccount(q, QStringLiteral("bKash"), branch);
        // The order of this chain matters: payment methods are mapped to accounts before any bill
        // is paid, the menu supplies the ids for both kinds of orders, and the evening comes last.
        // The first failure stops the rest, and no file is written.
        ok = cash > 0 && wallet > 0 && dm.setMappedAccountForPayment(QStringLiteral("Cash"), cash)
          && dm.setMappedAccountForPayment(QStringLiteral("bKash"), wallet) && fillMenu(db, &dishes, &drinks)
          && fillPastOrders(db, orders, dishes, branch) && fillEvening(dishes, drinks, cash, wallet);
    }
    if (!ok)
        return 1;
    std::printf("filled a restaurant with %d past orders in %.1f s\n", orders, msSince(fill) / 1000.0);
    // On a connection of its own: the data layer's kept statements would stop a vacuum on
    // its connection.
    bool written = false;
    {
        // The inner scopes end the query before the connection is closed, and the connection
        // object before its name is removed; Qt warns about a connection still in use otherwise.
        QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, QStringLiteral("bench_rst_shop_copy"));
        if (copy.open()) {
            QSqlQuery q(copy);
            // VACUUM INTO writes a compact copy and leaves the source as it is. SQLite refuses a
            // target that already exists with content, so a second run needs a new name or the old
            // file deleted. Binding the path spares any quoting.
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(out);
            written = q.exec();
            if (!written)
                std::fprintf(stderr, "could not write %s: %s\n", qPrintable(out), qPrintable(q.lastError().text()));
        }
        copy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_rst_shop_copy"));
    if (!written)
        return 1;
    std::printf("written: %s\n", qPrintable(out));
    return 0;
}
