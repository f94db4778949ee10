/*
 * Drives the restaurant service returned by rst() against a test database, then reads back the
 * rows, signals and queued sync records that a call left behind. The state that rstReset() makes
 * before a test is what lets tables be named by fixed ids and row counts be compared with absolute
 * numbers. placeSimple() carries a header and its lines to placeOrder(), and orderValue() fetches
 * one stored column of the order that came out. Settings are written first and the order placed
 * after, because the amounts, the seat check and the taking of ingredients follow the settings in
 * force at placing. A refusal is checked by its message and, in several tests, by tables that stay
 * empty.
 */
#include "data/dashboard/dashboardlists.h"
#include "data/manufacturing/mfglists.h"
#include "data/parties/partyledger.h"
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "restaurant/restaurantrecords.h"

#include <QDate>
#include <QJsonDocument>
#include <QSignalSpy>

// Order numbers and tokens, the totals of an order, and placing an order: the seat check,
// what is stored, the ingredients taken at placing, the order's record for the other
// devices, and that a refused order leaves nothing behind.

namespace {

using namespace RestaurantFixture;

// Gives the date part of a number in the form the service writes it, two digits each for year,
// month and day: 5 March 2024 becomes 240305. The local date is used, so the expected numbers
// follow the clock of the machine running the test.
QString today6()
{
    return QDate::currentDate().toString(QStringLiteral("yyMMdd"));
}

// Builds everything of an order number but its counter, ending in a dash so that a test only
// appends the digits. With a device tag of AB on 5 March 2024 it yields RST-AB-240305-, and the
// first order of that day is that text followed by 001.
QString orderHead(const QString& prefix = QStringLiteral("RST"))
{
    return QStringLiteral("%1-%2-%3-").arg(prefix, DatabaseManager::numberingDeviceTag(), today6());
}

// Returns the new order's id, or 0 when the order is refused. A caller that passes no err still
// hands placeOrder() a real string to write to, here a local one that is dropped on return.
int placeSimple(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr)
{
    QString ignored;
    return rst().placeOrder(header, lines, err ? err : &ignored);
}

// The header leaves out order_type on purpose: an order without one is stored as DineIn, which is
// what makes the seat check apply to it. Nothing is validated here, so a table id of 0 or one that
// does not exist goes to the service as it is.
QVariantMap dineIn(int tableId, int persons)
{
    return {{QStringLiteral("table_id"), tableId}, {QStringLiteral("persons"), persons}};
}

// A column name cannot be a bound parameter, so it is put into the statement's text; pass only
// fixed column names. The id is bound as usual.
QVariant orderValue(int orderId, const QString& column)
{
    return scalar(QStringLiteral("SELECT %1 FROM rst_orders WHERE id=?").arg(column), {orderId});
}

} // namespace

// Qt Test runs each private slot as a test, apart from the reserved set-up and clean-up names and
// the _data slots, which supply rows to the test of the same name. No test relies on what another
// one stored.
class TstRestaurantOrders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before every test and also before every row of a data-driven test, so seatCheck can
    // switch off a table for one row without the next row finding it changed by an earlier run. A
    // failure here keeps the test itself from running.
    void init() { QVERIFY(rstReset()); }

    // Numbers count on from the highest in use with this device's code: a removed order
    // frees no number that a later one would collide with, and the day starts at 001.
    void orderNumbersAndTokens()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QCOMPARE(rst().nextOrderNo(), orderHead() + QStringLiteral("001"));
        QCOMPARE(rst().nextTokenNo(), 1);
        // An order of this device from another day, with a high counter and token. Today's next
        // number stays 001 and the next token 1, so neither 077 nor 40 may be counted on from.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_orders (order_no, token_no, status, created_at) VALUES "
                                    "(?, 40, 'Completed', '2020-01-01 10:00:00')"),
                     {QStringLiteral("RST-%1-200101-077").arg(DatabaseManager::numberingDeviceTag())}));
        const int first = placeSimple({}, {orderLine(dish, 1, 50)});
        const int second = placeSimple({}, {orderLine(dish, 1, 50)});
        QVERIFY(first > 0 && second > 0);
        QCOMPARE(orderValue(second, QStringLiteral("order_no")).toString(), orderHead() + QStringLiteral("002"));
        QCOMPARE(orderValue(second, QStringLiteral("token_no")).toInt(), 2);
        // With 001 gone, one order of today is left and its number is 002. Counting rows would
        // give 002 a second time; counting on from the highest gives 003, and the token follows
        // the same rule.
        QVERIFY(exec(QStringLiteral("DELETE FROM rst_orders WHERE id=?"), {first}));
        const int third = placeSimple({}, {orderLine(dish, 1, 50)});
        QCOMPARE(orderValue(third, QStringLiteral("order_no")).toString(), orderHead() + QStringLiteral("003"));
        QCOMPARE(orderValue(third, QStringLiteral("token_no")).toInt(), 3);

        // Another device's orders of today neither take this device's numbers nor its tokens.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_orders (order_no, token_no, status) VALUES (?, 9, 'Pending')"),
                     {QStringLiteral("RST-ZZ-%1-050").arg(today6())}));
        QCOMPARE(rst().nextOrderNo(), orderHead() + QStringLiteral("004"));
        QCOMPARE(rst().nextTokenNo(), 4);

        // Three digits are a minimum width, not a limit: after 999 the counter grows to four
        // digits instead of wrapping or being cut.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_orders (order_no, status) VALUES (?, 'Pending')"),
                     {orderHead() + QStringLiteral("999")}));
        QCOMPARE(rst().nextOrderNo(), orderHead() + QStringLiteral("1000"));

        // A prefix is letters, digits and dashes only.
        QVERIFY(setRstSetting(QStringLiteral("order_prefix"), QStringLiteral("t%_1")));
        QCOMPARE(rst().nextOrderNo(), orderHead(QStringLiteral("T1")) + QStringLiteral("001"));
        // Kitchen tickets count separately under KOT, whatever the order prefix is: the highest
        // ticket of today is 007, so 008 follows while the orders stand at 001.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_kots (kot_no, order_id) VALUES (?, 1)"),
                     {QStringLiteral("KOT-%1-%2-007").arg(DatabaseManager::numberingDeviceTag(), today6())}));
        QCOMPARE(rst().nextKotNo(), QStringLiteral("KOT-%1-%2-008").arg(DatabaseManager::numberingDeviceTag(), today6()));
    }

    // 2 x 100 at 5 % and 1 x 50, discount 20, service charge 10 %: 250 / 10 / 23 / 263.
    void totals()
    {
        const int dish = menuItem(QStringLiteral("Curry"), 100);
        const int rice = menuItem(QStringLiteral("Rice"), 50);
        // The service charge is taken on the subtotal less the discount and before VAT: 250 - 20 =
        // 230, of which 10 % is 23. The total is then 230 + 10 VAT + 23 = 263; charging on the
        // amount with VAT would give 24 instead.
        const int id = placeSimple({{QStringLiteral("discount"), 20}, {QStringLiteral("service_charge_pct"), 10}},
                                   {orderLine(dish, 2, 100, 5), orderLine(rice, 1, 50, 0)});
        QVERIFY(id > 0);
        QCOMPARE(orderValue(id, QStringLiteral("subtotal")).toDouble(), 250.0);
        QCOMPARE(orderValue(id, QStringLiteral("vat")).toDouble(), 10.0);
        QCOMPARE(orderValue(id, QStringLiteral("service_charge")).toDouble(), 23.0);
        QCOMPARE(orderValue(id, QStringLiteral("grand_total")).toDouble(), 263.0);
        // The first line holds its own VAT but no share of the order's discount: 2 x 100 + 10 =
        // 210.
        QCOMPARE(num(QStringLiteral("SELECT line_total FROM rst_order_items WHERE order_id=? ORDER BY id LIMIT 1"), {id}),
                 210.0);
    }

    // Places an order with as little given as possible, to pin down what the service fills in from
    // settings and defaults, and what the queued record then says about it.
    void storedAsPlaced()
    {
        QVERIFY(setRstSetting(QStringLiteral("default_vat"), QStringLiteral("5")));
        QVERIFY(setRstSetting(QStringLiteral("service_charge_pct"), QStringLiteral("7")));
        const int dish = menuItem(QStringLiteral("Naan"), 40);
        QVariantMap line = orderLine(dish, 3, 40);
        // Without a rate of its own the line takes the default_vat setting, 5 %. That gives 3 x 40
        // = 120, VAT 6 and a line total of 126, checked further down.
        line.remove(QStringLiteral("vat_percent"));
        // The spies must exist before the order is placed, since a QSignalSpy records only what is
        // emitted after it was connected. One placing must emit each signal exactly once.
        QSignalSpy changed(&rst(), &Restaurant::RestaurantService::orderChanged);
        QSignalSpy kitchen(&rst(), &Restaurant::RestaurantService::kitchenUpdated);
        const int id = placeSimple({{QStringLiteral("table_id"), 1}, {QStringLiteral("persons"), 0}}, {line});
        QVERIFY(id > 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), id);
        QCOMPARE(kitchen.size(), 1);
        QCOMPARE(orderValue(id, QStringLiteral("customer_name")).toString(), QStringLiteral("Walk-In"));
        QCOMPARE(orderValue(id, QStringLiteral("customer_type")).toString(), QStringLiteral("Walk In"));
        QCOMPARE(orderValue(id, QStringLiteral("order_type")).toString(), QStringLiteral("DineIn"));
        // Zero persons is stored as given and not raised to one, and the order still goes to its
        // table.
        QCOMPARE(orderValue(id, QStringLiteral("persons")).toInt(), 0);
        QCOMPARE(orderValue(id, QStringLiteral("service_charge_pct")).toDouble(), 7.0);
        QCOMPARE(orderValue(id, QStringLiteral("table_name")).toString(), QStringLiteral("T1"));
        QCOMPARE(orderValue(id, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QCOMPARE(orderValue(id, QStringLiteral("branch_id")).toInt(), MfgFixture::mainBranch());
        // A walk-in has no customer row, and the link is stored as NULL instead of 0 or an empty
        // text.
        QVERIFY(orderValue(id, QStringLiteral("customer_id")).isNull());
        QCOMPARE(num(QStringLiteral("SELECT vat FROM rst_order_items WHERE order_id=?"), {id}), 6.0);
        QCOMPARE(num(QStringLiteral("SELECT line_total FROM rst_order_items WHERE order_id=?"), {id}), 126.0);
        QCOMPARE(scalar(QStringLiteral("SELECT kitchen_status FROM rst_order_items WHERE order_id=?"), {id}).toString(),
                 QStringLiteral("Not Accepted"));

        // The order goes to the other devices once, with its lines, under its uuid, naming
        // its table and dish by identities that travel.
        QCOMPARE(outboxCount(Restaurant::Records::kOrderType), 1);
        const QString uuid = orderValue(id, QStringLiteral("uuid")).toString();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='rst_orders' AND record_id=?"),
                       {uuid}),
                 1);
        const QVariantMap payload =
            QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_id=?"), {uuid})
                                        .toString()
                                        .toUtf8())
                .toVariant()
                .toMap();
        QCOMPARE(payload.value(QStringLiteral("table_uuid")).toString(), QStringLiteral("rst-table-1"));
        // The charge of 7 % is on the 120 before VAT, which is 8.40, so the record carries 126 +
        // 8.40 = 134.40. QCOMPARE allows for rounding between doubles, so the sum need not be bit
        // for bit the same.
        QCOMPARE(payload.value(QStringLiteral("grand_total")).toDouble(), 126.0 * 1.0 + 120.0 * 0.07);
        const QVariantList items = payload.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 1);
        // A line names its dish by SKU and leaves out order_id, because a row id of this database
        // means nothing in another one; the lines belong to the order by being nested inside its
        // record.
        QVERIFY(!items.first().toMap().value(QStringLiteral("item_sku")).toString().isEmpty());
        QVERIFY(!items.first().toMap().contains(QStringLiteral("order_id")));
    }

    // An empty error means the order must be placed. The messages are compared word for word, so
    // changing the service's text means changing these rows too.
    void seatCheck_data()
    {
        QTest::addColumn<QVariantMap>("header");
        QTest::addColumn<QString>("error");
        // Five persons at a table with two seats would be refused for an order eaten there. As a
        // takeaway it passes, which shows that the order type is looked at before the seats.
        QVariantMap takeaway = dineIn(4, 5);
        takeaway.insert(QStringLiteral("order_type"), QStringLiteral("Takeaway"));
        QTest::newRow("too many") << dineIn(4, 3) << "Table T4 has only 2 seat(s) available (you selected 3 persons).";
        QTest::newRow("fits") << dineIn(4, 2) << QString();
        QTest::newRow("takeaway skips") << takeaway << QString();
        // A table id of 0 stands for no table at all, so the number of persons has nothing to be
        // measured against. An id that is set but not found, such as 77, is refused instead.
        QTest::newRow("no table") << dineIn(0, 12) << QString();
        QTest::newRow("missing table") << dineIn(77, 1) << "Table no longer exists.";
        // Table 8 is deleted and table 6 belongs to the second branch in seatCheck.
        QTest::newRow("deleted table") << dineIn(8, 1) << "Table no longer exists.";
        QTest::newRow("another branch's table") << dineIn(6, 1) << "Table no longer exists.";
    }
    void seatCheck()
    {
        QFETCH(QVariantMap, header);
        QFETCH(QString, error);
        // Both tables still have their rows after these updates; they must be refused for being
        // inactive or for belonging to another branch, with the same message as an id that was
        // never there.
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET active=0 WHERE id=8")));
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET branch_id=? WHERE id=6"), {MfgFixture::otherBranch()}));
        const int dish = menuItem(QStringLiteral("Soup"), 60);
        QString err;
        const int id = placeSimple(header, {orderLine(dish, 1, 60)}, &err);
        QCOMPARE(err, error);
        // The id and the message have to agree: an id above 0 exactly when no error was expected.
        QCOMPARE(id > 0, error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(rows(QStringLiteral("rst_orders")), 0);
    }

    void seatsCountRunningOrders()
    {
        const int dish = menuItem(QStringLiteral("Soup"), 60);
        // The first order is still running and holds one of the two seats of T4, so a party of two
        // finds 2 - 1 = 1 seat left. Once enforce_seats is 0 the same party is accepted, although
        // that puts three persons at a table for two.
        QVERIFY(placeSimple(dineIn(4, 1), {orderLine(dish, 1, 60)}) > 0);
        QString err;
        QVERIFY(!placeSimple(dineIn(4, 2), {orderLine(dish, 1, 60)}, &err));
        QCOMPARE(err, QStringLiteral("Table T4 has only 1 seat(s) available (you selected 2 persons)."));
        QVERIFY(setRstSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        QVERIFY(placeSimple(dineIn(4, 2), {orderLine(dish, 1, 60)}) > 0);
    }

    // Each row breaks one rule, and the negative price row gives its line a name because the
    // message quotes it.
    void refusedInput_data()
    {
        QTest::addColumn<QList<QVariantMap>>("lines");
        QTest::addColumn<QVariantMap>("header");
        QTest::addColumn<QString>("error");
        QTest::newRow("no lines") << QList<QVariantMap>() << QVariantMap() << "Add at least one item.";
        QTest::newRow("no item") << QList<QVariantMap>{orderLine(0, 1, 10)} << QVariantMap()
                                 << "Invalid item or quantity.";
        QTest::newRow("no quantity") << QList<QVariantMap>{orderLine(1, 0, 10)} << QVariantMap()
                                     << "Invalid item or quantity.";
        QTest::newRow("negative price") << QList<QVariantMap>{orderLine(1, 1, -5, 0, QStringLiteral("Tea"))}
                                        << QVariantMap() << "Price and VAT of Tea cannot be negative.";
        QTest::newRow("negative discount") << QList<QVariantMap>{orderLine(1, 1, 5)}
                                           << QVariantMap{{QStringLiteral("discount"), -1}}
                                           << "Discount and service charge cannot be negative.";
    }
    void refusedInput()
    {
        QFETCH(QList<QVariantMap>, lines);
        QFETCH(QVariantMap, header);
        QFETCH(QString, error);
        // Refused before anything else, even a seat check that would also refuse.
        header.insert(QStringLiteral("table_id"), 4);
        header.insert(QStringLiteral("persons"), 50);
        QString err;
        QCOMPARE(placeSimple(header, lines, &err), 0);
        QCOMPARE(err, error);
        QCOMPARE(rows(QStringLiteral("rst_orders")), 0);
    }

    // Taken at placing with the block on, one short ingredient refuses the whole order:
    // no order, no lines, no ledger rows, nothing queued.
    void shortIngredientRollsBackWhole()
    {
        QVERIFY(setRstSetting(QStringLiteral("consume_timing"), QStringLiteral("place")));
        QVERIFY(setRstSetting(QStringLiteral("block_on_low_stock"), QStringLiteral("1")));
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 10, 50));
        QVERIFY(stockedMaterial(QStringLiteral("MEAT"), 1, 400));
        // Each recipe makes one portion. Two portions of plain rice need 0.5 of RICE, which is
        // there; three of kacchi need 3 x 0.5 = 1.5 of MEAT, and only 1 is held.
        const int rice = recipeDish(QStringLiteral("Plain Rice"), 60, QStringLiteral("RCP-R"), 1,
                                    {{QStringLiteral("RICE"), 0.25, 50}});
        const int kacchi = recipeDish(QStringLiteral("Kacchi"), 350, QStringLiteral("RCP-K"), 1,
                                      {{QStringLiteral("RICE"), 0.3, 50}, {QStringLiteral("MEAT"), 0.5, 400}});
        // Stocking the materials may already have written rows, so the ledger and the outbox are
        // compared with their size just before the order and not with zero.
        const int ledgerBefore = ledgerRows();
        const int outboxBefore = outboxCount();
        QString err;
        // The line that can be served comes first on purpose. Its rice would be taken before the
        // meat is found short, so the stock of 10 checked below proves that the earlier line is
        // undone too.
        QCOMPARE(placeSimple({}, {orderLine(rice, 2, 60), orderLine(kacchi, 3, 350)}, &err), 0);
        QCOMPARE(err, QStringLiteral("Insufficient ingredient 'MEAT' (have 1.000, need 1.500)"));
        QCOMPARE(rows(QStringLiteral("rst_orders")), 0);
        QCOMPARE(rows(QStringLiteral("rst_order_items")), 0);
        QCOMPARE(ledgerRows(), ledgerBefore);
        QCOMPARE(outboxCount(), outboxBefore);
        QCOMPARE(materialStock(QStringLiteral("RICE")), 10.0);

        // Enough of everything: placed, each line consumed once with its cost.
        const int id = placeSimple({}, {orderLine(rice, 2, 60), orderLine(kacchi, 2, 350)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("ingredient_consumed=1")), 2);
        // One plain rice costs 0.25 x 50 = 12.50, one kacchi 0.3 x 50 + 0.5 x 400 = 215. Two of
        // each make 25 + 430 = 455, the cost kept on the lines.
        QCOMPARE(num(QStringLiteral("SELECT SUM(cost_snapshot) FROM rst_order_items")), 2 * 12.5 + 2 * (15.0 + 200.0));
        QCOMPARE(materialStock(QStringLiteral("MEAT")), 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT DISTINCT reference_no FROM mfg_stock_ledger "
                                       "WHERE transaction_type='Sale Consume'"))
                     .toString(),
                 orderValue(id, QStringLiteral("order_no")).toString());
    }

    // With the block off a short ingredient is still taken: the stock goes below zero.
    void shortIngredientWithoutBlock()
    {
        QVERIFY(setRstSetting(QStringLiteral("consume_timing"), QStringLiteral("place")));
        QVERIFY(stockedMaterial(QStringLiteral("MEAT"), 1, 400));
        const int kacchi = recipeDish(QStringLiteral("Kacchi"), 350, QStringLiteral("RCP-K"), 1,
                                      {{QStringLiteral("MEAT"), 0.5, 400}});
        const int plain = menuItem(QStringLiteral("Salad"), 30);
        // Three portions take 1.5 of the 1 held, which leaves -0.5. The salad has no recipe and is
        // there for the last check of this test.
        const int id = placeSimple({}, {orderLine(kacchi, 3, 350), orderLine(plain, 1, 30)});
        QVERIFY(id > 0);
        QCOMPARE(materialStock(QStringLiteral("MEAT")), -0.5);
        // Placed all the same, but the order says what is short and by how much.
        QCOMPARE(rst().ingredientShortages(id),
                 QStringList{QStringLiteral("Not enough Material MEAT: 0.5 KG short, -0.5 KG held.")});
        // The Low Ingredients card names it with the figures.
        QVERIFY(DashboardLists::restaurantFigures().lowIngredientLines.contains(
            QStringLiteral("Material MEAT: -0.5 KG held, 0.5 KG short")));
        // One ingredient stock value: the card's, the ingredients list's rows added up and the
        // stock value the books count; the meat the kitchen took beyond what came in is worth
        // what it took it at less what came in (-200) in each.
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 10, 50));
        QSqlQuery list(DatabaseManager::instance().database());
        QVERIFY(MfgLists::run(list, MfgLists::rawMaterials(DatabaseManager::instance().currentBranchId(), QString()).rows));
        double listed = 0;
        while (list.next())
            listed += list.value(QStringLiteral("stock_value")).toDouble();
        QCOMPARE(listed, 300.0);
        // If the card has no figure, value_or gives -1, which can never equal 300, so a missing
        // value fails the check instead of passing unnoticed.
        QCOMPARE(DashboardLists::restaurantFigures().ingredientValue.value_or(-1), 300.0);
        QCOMPARE(PartyLedger::mfgRawStockValue(), 300.0);
        // A dish without a recipe is marked taken at no cost.
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("ingredient_consumed=1 AND cost_snapshot=0")), 1);
    }

    // Under the default timing nothing is taken at placing.
    void acceptTimingTakesNothing()
    {
        QVERIFY(stockedMaterial(QStringLiteral("MEAT"), 1, 400));
        const int kacchi = recipeDish(QStringLiteral("Kacchi"), 350, QStringLiteral("RCP-K"), 1,
                                      {{QStringLiteral("MEAT"), 0.5, 400}});
        const int id = placeSimple({}, {orderLine(kacchi, 1, 350)});
        QVERIFY(id > 0);
        QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), 0);
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("ingredient_consumed=0")), 1);
        // Half a kilo wanted, one held: nothing short; three portions want more than is held.
        QVERIFY(rst().ingredientShortages(id).isEmpty());
        // The want of this order alone is compared with the stock: 1.5 against 1 is 0.5 short.
        // Adding the 0.5 still owed to the first order would make it 1 short, so other waiting
        // orders are not counted in.
        const int more = placeSimple({}, {orderLine(kacchi, 3, 350)});
        QVERIFY(more > 0);
        QCOMPARE(rst().ingredientShortages(more),
                 QStringList{QStringLiteral("Not enough Material MEAT: 0.5 KG short, 1 KG held.")});
    }

    // No order without a branch to place it in, or without the right to.
    void placingIsChecked()
    {
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        // The branch check needs the mode switched off again before the role checks, or each later
        // attempt would be refused for the mode and not for the role.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(placeSimple({}, {orderLine(dish, 1, 20)}, &err), 0);
        QCOMPARE(err, QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("kitchen"), 0);
        QCOMPARE(placeSimple({}, {orderLine(dish, 1, 20)}, &err), 0);
        QVERIFY(err.contains(QStringLiteral("permission")));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("waiter"), MfgFixture::mainBranch());
        QVERIFY2(placeSimple({}, {orderLine(dish, 1, 20)}, &err) > 0, qPrintable(err));
        // Three attempts were made and one order exists, so the two refused ones stored none.
        QCOMPARE(rows(QStringLiteral("rst_orders")), 1);
    }
};

// The test class is declared in this source file and not in a header, so the moc output has to be
// included at its end; without it the signals and slots machinery of the class would be missing at
// link time.
ORVANE_TEST_MAIN(TstRestaurantOrders)
#include "tst_restaurantorders.moc"
