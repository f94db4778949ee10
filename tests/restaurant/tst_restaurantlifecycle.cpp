/*
 * Places orders through the fixture, moves them with the service's calls and reads the outcome
 * back from the order and its lines, the stock ledger, the sales, the account balances and the
 * outbox. place() returns the order's id and lineIds() its lines in the order they were placed,
 * which is how the tests address a single line. When ingredients leave the stock depends on
 * consume_timing: on acceptance by default, on placing in the two tests that set it before they
 * place. Several tests change the signed-in employee or the branch mode, and the order of their
 * checks matters for that reason.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/accountsfixture.h"
#include "data/branches/branchcontext.h"

#include <QJsonDocument>
#include <QSignalSpy>

// An order's road after placing: the kitchen queue and the order lists, tickets, kitchen
// statuses with the ingredients they take, cancelling and editing, splitting and merging,
// and billing with the money received, each checked at its entry and whole or not at all.

namespace {

using namespace RestaurantFixture;

// A column name cannot be a bound parameter, so it is put into the SQL text; pass only column
// names written in the code. The id is bound.
QVariant lineField(int lineId, const QString& column)
{
    return scalar(QStringLiteral("SELECT %1 FROM rst_order_items WHERE id=?").arg(column), {lineId});
}


// Moves a line through the service with an empty reason and logs the error, so a failing
// QVERIFY(kitchen(...)) also shows why. `warning` receives the text whatever the outcome.
bool kitchen(int lineId, const QString& status, QString* warning = nullptr)
{
    QString err;
    const bool ok = rst().updateItemKitchenStatus(lineId, status, QString(), &err);
    if (!ok)
        qWarning() << "kitchen:" << err;
    if (warning)
        *warning = err;
    return ok;
}

// The order of the worked example: 2 x 100 at 5 % VAT and 1 x 50, discount 20, service
// charge 10 %: subtotal 250, VAT 10, charge 23, grand total 263.
int exampleOrder(int dishA, int dishB)
{
    // The charge is worked out after the discount and without VAT: (250 - 20) x 10 % = 23. VAT is
    // 5 % of the 200 for the first dish only. 250 - 20 + 10 + 23 = 263.
    return place({orderLine(dishA, 2, 100, 5, QStringLiteral("Kacchi")), orderLine(dishB, 1, 50, 0, QStringLiteral("Tea"))},
                 {{QStringLiteral("discount"), 20}, {QStringLiteral("service_charge_pct"), 10}});
}

} // namespace

class TstRestaurantLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Billing posts money, so the books are reset as well: tests compare the number of
        // postings with 0 and 1 and account balances with exact sums.
        QVERIFY(rstResetWithBooks());
    }

    // Running orders, today's orders and the kitchen queue as the screens read them.
    void ordersAndQueue()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        // An unknown id or number gives an empty map, with no error text to read.
        QVERIFY(rst().orderById(999).isEmpty());
        QVERIFY(rst().orderByNo(QStringLiteral("nope")).isEmpty());
        // These lines give only the dish and the station, no quantity or price. The apostrophe in
        // "Chef's" would break a station filter that pasted the name into its SQL unescaped.
        const int a = place({{{QStringLiteral("item_id"), dish}, {QStringLiteral("kitchen_station"), QStringLiteral("Grill")}},
                             {{QStringLiteral("item_id"), dish}, {QStringLiteral("kitchen_station"), QStringLiteral("Chef's")}}},
                            {{QStringLiteral("table_id"), 1}});
        const int b = place({orderLine(dish, 1, 50)}, {{QStringLiteral("table_id"), 2}});
        QVERIFY(a > 0 && b > 0);
        QCOMPARE(rst().orderByNo(orderField(a, QStringLiteral("order_no")).toString()).value(QStringLiteral("id")).toInt(), a);
        // Table 0 stands for all tables, 1 for that table only.
        QCOMPARE(rst().ongoingOrders(0).size(), 2);
        QCOMPARE(rst().ongoingOrders(1).size(), 1);
        // Two lines of the first order and one of the second: lines are in the queue before any
        // ticket has been sent.
        QCOMPARE(rst().kitchenQueue().size(), 3);
        QCOMPARE(rst().kitchenQueue(QStringLiteral("Chef's")).size(), 1);
        QCOMPARE(rst().kitchenQueue(QStringLiteral("Grill")).first().value(QStringLiteral("order_no")),
                 orderField(a, QStringLiteral("order_no")));
        // Counts orders that have not gone to the kitchen yet: two now, one after the second
        // order's ticket. Orders placed without a source count as "pos".
        QCOMPARE(rst().countBySource(QStringLiteral("pos")), 2);

        QString err;
        QVERIFY2(!rst().sendKot(b, QString(), &err).isEmpty(), qPrintable(err));
        QCOMPARE(rst().countBySource(QStringLiteral("pos")), 1);
        QVERIFY(kitchen(lineIds(b).first(), QStringLiteral("Ready")));
        QCOMPARE(rst().kitchenQueue().size(), 3); // ready lines wait to be served
        // Cancelling takes the ready line out of the queue, so only the two lines of the first
        // order remain.
        QVERIFY(rst().cancelOrder(b, QStringLiteral("Guest left"), &err));
        QCOMPARE(rst().kitchenQueue().size(), 2);
        QCOMPARE(rst().ongoingOrders().size(), 1);
        // Today's list keeps the cancelled order, unlike the running list, and puts the newest
        // first.
        QCOMPARE(rst().todayOrders().size(), 2);
        QCOMPARE(rst().todayOrders().first().value(QStringLiteral("id")).toInt(), b);

        // Another branch's orders are not in this branch's lists.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET branch_id=? WHERE id=?"), {MfgFixture::otherBranch(), a}));
        // Reading by id is bound to the branch as well, not only the lists.
        QVERIFY(rst().orderById(a).isEmpty());
        QCOMPARE(rst().ongoingOrders().size(), 0);
        QCOMPARE(rst().kitchenQueue().size(), 0);
    }

    // The whole road: ticket, kitchen, billing with the money in the account.
    void orderToSale()
    {
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 10, 80));
        // The recipe yields 4 portions from 2 RICE, so a portion takes 0.5 and the two ordered
        // take 1: the stock goes from 10 to 9.
        const int kacchi = recipeDish(QStringLiteral("Kacchi"), 100, QStringLiteral("RCP-K"), 4,
                                      {{QStringLiteral("RICE"), 2, 80}});
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QVERIFY(cash > 0);
        const int id = exampleOrder(kacchi, tea);
        QVERIFY(id > 0);
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 263.0);

        // The spy has to exist before the ticket is sent, since it records only the signals
        // emitted after it is connected.
        QSignalSpy kitchenSpy(&rst(), &Restaurant::RestaurantService::kitchenUpdated);
        QString err;
        const QString kot = rst().sendKot(id, QString(), &err);
        QVERIFY2(!kot.isEmpty(), qPrintable(err));
        QCOMPARE(kitchenSpy.count(), 1);
        // One ticket covers both lines, since an empty station means all of them.
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("kot_no=?"), {kot}), 2);
        // Lines that already carry a ticket number are not sent again: the result is empty and no
        // second ticket row appears.
        QCOMPARE(rst().sendKot(id, QString(), &err), QString());
        QCOMPARE(err, QStringLiteral("Nothing new to send to the kitchen."));
        QCOMPARE(rows(QStringLiteral("rst_kots")), 1);

        // The first line is the Kacchi, because exampleOrder() places it first; it is the one with
        // a recipe.
        const int line = lineIds(id).first();
        // With the default timing the rice is taken on acceptance. The step to Cooking must not
        // take it again, hence the single ledger row.
        QVERIFY(kitchen(line, QStringLiteral("Accepted")));
        QVERIFY(kitchen(line, QStringLiteral("Cooking")));
        QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), 1); // taken once, 2 portions of 0.5
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.0);
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Cooking"));
        QVERIFY(kitchen(line, QStringLiteral("Served")));
        // The tea goes from Not Accepted straight to Served: a line may skip steps as long as it
        // moves forward. The order is Served only once both lines are.
        QVERIFY(kitchen(lineIds(id).last(), QStringLiteral("Served")));
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Served"));

        // 1000 is handed over for a bill of 263. The sale's `paid` and the account get 263, while
        // the order's own `paid_amount` keeps the 1000.
        const QString saleId = rst().completeOrder(id, 1000, QStringLiteral("Cash"), &err, cash);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {saleId}), 263.0);
        QCOMPARE(num(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}), 263.0);
        QCOMPARE(num(QStringLiteral("SELECT subtotal FROM sales WHERE sale_id=?"), {saleId}), 250.0);
        // The sale's lines add up to the subtotal of 250, without VAT, discount or service charge;
        // those enter only the sale's total of 263.
        QCOMPARE(num(QStringLiteral("SELECT SUM(line_total) FROM sale_lines WHERE sale_id=?"), {saleId}), 250.0);
        QCOMPARE(dm().getAccountBalance(cash), 263.0);
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        QCOMPARE(orderField(id, QStringLiteral("sale_id")).toString(), saleId);
        QCOMPARE(orderField(id, QStringLiteral("paid_amount")).toDouble(), 1000.0);
        // The service charge is not among the sale's lines, so the notes spell it out with two
        // decimals.
        QVERIFY(scalar(QStringLiteral("SELECT notes FROM sales WHERE sale_id=?"), {saleId})
                    .toString()
                    .startsWith(QStringLiteral("Service charge: 23.00 | Table:")));
        // A second press bills nothing new.
        QCOMPARE(rst().completeOrder(id, 1000, QStringLiteral("Cash"), &err, cash), saleId);
        QCOMPARE(rows(QStringLiteral("sales")), 1);
        QCOMPARE(dm().getAccountBalance(cash), 263.0);
        // A billed order is closed to the kitchen and to edits.
        QVERIFY(!rst().updateItemKitchenStatus(line, QStringLiteral("Cancelled"), QString(), &err));
        QVERIFY(!rst().addItemsToOrder(id, {orderLine(tea, 1, 50)}, &err));
        QCOMPARE(err, QStringLiteral("Order cannot be modified."));
        QVERIFY(!rst().cancelOrder(id, QStringLiteral("late"), &err));
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Completed"));
    }

    // Money only with an account to receive it; a failed posting takes the sale back.
    void billingIsWhole()
    {
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        const int id = place({orderLine(tea, 2, 50)});
        QString err;
        // No account is named and none is mapped to the method yet, so the received 100 would have
        // nowhere to go.
        QCOMPARE(rst().completeOrder(id, 100, QStringLiteral("bKash"), &err), QString());
        QCOMPARE(err, QStringLiteral("Select a payment account for the bKash payment."));
        const int closed = AccountsFixture::addAccount(QStringLiteral("Old"), 0, 0, QStringLiteral("Asset"), 1);
        QCOMPARE(rst().completeOrder(id, 100, QStringLiteral("Cash"), &err, closed), QString());
        QVERIFY(!err.isEmpty());
        // Neither attempt may leave a sale or a posting behind, and the order has to stay Pending
        // so that it can be billed again, as happens below.
        QCOMPARE(rows(QStringLiteral("sales")), 0);
        QCOMPARE(AccountsFixture::postingCount(), 0);
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        // The account mapped to the method receives the money when none is named.
        const int wallet = AccountsFixture::addAccount(QStringLiteral("Wallet"));
        dm().setMappedAccountForPayment(QStringLiteral("bKash"), wallet);
        // 60 received on a bill of 100: the account gets the 60 and the sale stays 40 short. The
        // same method was refused above, before it had a mapped account.
        const QString sale = rst().completeOrder(id, 60, QStringLiteral("bKash"), &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        QCOMPARE(dm().getAccountBalance(wallet), 60.0);
        QCOMPARE(num(QStringLiteral("SELECT total - paid FROM sales WHERE sale_id=?"), {sale}), 40.0);
        // Nothing received: a due sale without money.
        const int due = place({orderLine(tea, 1, 50)});
        // With nothing received no account is needed, and the posting count stays at the 1 from
        // the wallet payment.
        QVERIFY(!rst().completeOrder(due, 0, QStringLiteral("Due"), &err).isEmpty());
        QCOMPARE(AccountsFixture::postingCount(), 1);
        // Cancelled orders and orders with nothing left to bill are refused.
        const int gone = place({orderLine(tea, 1, 50)});
        QVERIFY(rst().cancelOrder(gone, QStringLiteral("x"), &err));
        QCOMPARE(rst().completeOrder(gone, 0, QString(), &err), QString());
        QCOMPARE(err, QStringLiteral("Order is cancelled."));
        QCOMPARE(rst().completeOrder(4242, 0, QString(), &err), QString());
        QCOMPARE(err, QStringLiteral("Order not found."));
        // The kitchen may not bill.
        const int open = place({orderLine(tea, 1, 50)});
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("kitchen"), MfgFixture::mainBranch());
        QCOMPARE(rst().completeOrder(open, 0, QString(), &err), QString());
        QVERIFY(err.contains(QStringLiteral("permission")));
        QCOMPARE(orderField(open, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
    }

    // The order's status follows its live lines.
    void derivedStatus_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");
        // The cancelled line does not count, and of the live ones the least advanced decides:
        // Ready, not Served.
        QTest::newRow("ready") << QStringList{"Served", "Ready", "Cancelled"} << "Ready";
        QTest::newRow("served") << QStringList{"Served", "Served"} << "Served";
        // One line has moved on and one has not been accepted yet: together they make the order
        // Cooking, although no line has that status itself.
        QTest::newRow("cooking") << QStringList{"Not Accepted", "Ready"} << "Cooking";
        QTest::newRow("one cancelled") << QStringList{"Not Accepted", "Cancelled"} << "Pending";
        // With no live line left the order falls back to Pending. Cancelling lines one by one does
        // not cancel the order; cancelOrder() does that.
        QTest::newRow("all cancelled") << QStringList{"Cancelled"} << "Pending";
    }

    // Places one line per listed status, moves each line to its status and then reads what the
    // order's status has become.
    void derivedStatus()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QList<QVariantMap> order;
        for (int i = 0; i < lines.size(); ++i)
            order.append(orderLine(dish, 1, 50));
        const int id = place(order);
        const QList<int> ids = lineIds(id);
        for (int i = 0; i < lines.size(); ++i) {
            // Lines are Not Accepted from the moment they are placed, so there is nothing to set
            // for them.
            if (lines.at(i) != QLatin1String("Not Accepted"))
                QVERIFY(kitchen(ids.at(i), lines.at(i)));
        }
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), expected);
    }

    // Lines move forward only, in known statuses, on running orders; the kitchen may not
    // cancel a whole order.
    void kitchenRules()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        const int id = place({orderLine(dish, 1, 50), orderLine(dish, 1, 50)});
        const int line = lineIds(id).first();
        QString err;
        QVERIFY(kitchen(line, QStringLiteral("Ready")));
        QVERIFY(!rst().updateItemKitchenStatus(line, QStringLiteral("Accepted"), QString(), &err));
        QCOMPARE(err, QStringLiteral("A line cannot go back from \"Ready\" to \"Accepted\"."));
        QVERIFY(!rst().updateItemKitchenStatus(line, QStringLiteral("Burnt"), QString(), &err));
        QCOMPARE(err, QStringLiteral("Unknown kitchen status: Burnt"));
        // Completed cannot be set by hand: an order gets there through completeOrder(), which also
        // creates the sale.
        QVERIFY(!rst().updateOrderStatus(id, QStringLiteral("Completed"), &err));
        QVERIFY(rst().updateOrderStatus(id, QStringLiteral("Served"), &err));
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Served"));

        // A rejected line is no longer billed.
        QVERIFY(rst().updateItemKitchenStatus(line, QStringLiteral("Cancelled"), QStringLiteral("Rejected"), &err));
        QCOMPARE(lineField(line, QStringLiteral("cancel_reason")).toString(), QStringLiteral("Rejected"));
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 50.0);
        // Cancelled is final: the line cannot come back by being served.
        QVERIFY(!rst().updateItemKitchenStatus(line, QStringLiteral("Served"), QString(), &err));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("kitchen"), MfgFixture::mainBranch());
        // The kitchen keeps its right to single lines. The acceptance also shows that setting the
        // order to Served left this line's own status alone, since a served line could not go back
        // to Accepted.
        QVERIFY(kitchen(lineIds(id).last(), QStringLiteral("Accepted")));
        QVERIFY(!rst().cancelOrder(id, QStringLiteral("x"), &err));
        QVERIFY(err.contains(QStringLiteral("permission")));
        // The owner has every step's right again, so the next refusal comes from the All Branches
        // mode and not from the employee.
        AccountsFixture::signInOwner();
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Accepted to Ready would be a valid step forward; only the mode stops it.
        QVERIFY(!rst().updateItemKitchenStatus(lineIds(id).last(), QStringLiteral("Ready"), QString(), &err));
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    // A ticket of one station leaves the others waiting.
    void ticketsByStation()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QVariantMap grill = orderLine(dish, 1, 50);
        grill.insert(QStringLiteral("kitchen_station"), QStringLiteral("Grill"));
        // The second line names no station, so a ticket for the Grill must pass it over.
        const int id = place({grill, orderLine(dish, 1, 50)});
        QString err;
        const QString first = rst().sendKot(id, QStringLiteral("Grill"), &err);
        QVERIFY2(!first.isEmpty(), qPrintable(err));
        // A missing and an empty ticket number both mean "not sent yet", which is why COALESCE is
        // used.
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("COALESCE(kot_no,'')=''")), 1);
        // An empty station takes whatever is left. The number runs on from 001 to 002 for the
        // second ticket of the same order.
        const QString second = rst().sendKot(id, QString(), &err);
        QVERIFY(first.endsWith(QStringLiteral("-001")) && second.endsWith(QStringLiteral("-002")));
        QCOMPARE(rst().sendKot(4242, QString(), &err), QString());
    }

    // A cancelled line gives back what it took; once the kitchen had started on it (by the
    // default policy) the same ingredients are written off as waste, so they leave the
    // stock once, never twice.
    void cancellingGivesBackOrWastes()
    {
        // Must come before place(): with this timing placing itself takes the ingredients.
        QVERIFY(setRstSetting(QStringLiteral("consume_timing"), QStringLiteral("place")));
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 10, 80));
        const int kacchi = recipeDish(QStringLiteral("Kacchi"), 100, QStringLiteral("RCP-K"), 1,
                                      {{QStringLiteral("RICE"), 1, 80}});
        // One RICE a portion: 2 + 3 taken on placing leave 5 of the 10.
        const int id = place({orderLine(kacchi, 2, 100), orderLine(kacchi, 3, 100)});
        QCOMPARE(materialStock(QStringLiteral("RICE")), 5.0);
        const QList<int> ids = lineIds(id);
        // Only the line of 3 is accepted, so only this one counts as started when the order is
        // cancelled.
        QVERIFY(kitchen(ids.at(1), QStringLiteral("Accepted")));
        QString err;
        QVERIFY(rst().cancelOrder(id, QStringLiteral("Guest left"), &err));
        // Both lines are given back, then the started one is written off again: two reversals but
        // a single waste row.
        QCOMPARE(ledgerRows(QStringLiteral("Sale Consume Reverse")), 2);
        QCOMPARE(ledgerRows(QStringLiteral("Waste")), 1);
        // 10 - 5 taken + 2 back + 3 back - 3 wasted.
        QCOMPARE(materialStock(QStringLiteral("RICE")), 7.0);
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 0.0);
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("cancel_reason='Guest left'")), 2);
        // A second cancel is refused; otherwise the same ingredients could return to the stock
        // twice.
        QVERIFY(!rst().cancelOrder(id, QStringLiteral("again"), &err));
    }

    // An edit respects the kitchen: more of an accepted line is a new line, less is
    // written off, a line left out is cancelled; totals follow.
    void editingTheList()
    {
        QVERIFY(setRstSetting(QStringLiteral("consume_timing"), QStringLiteral("place")));
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 20, 80));
        const int kacchi = recipeDish(QStringLiteral("Kacchi"), 100, QStringLiteral("RCP-K"), 1,
                                      {{QStringLiteral("RICE"), 1, 80}});
        const int tea = menuItem(QStringLiteral("Tea"), 20);
        // Three lines for three cases: accepted and then raised, served and then lowered, and
        // untouched by the kitchen and then left out.
        const int id = place({orderLine(kacchi, 2, 100, 5), orderLine(kacchi, 5, 100), orderLine(tea, 1, 20)});
        const QList<int> ids = lineIds(id);
        QVERIFY(kitchen(ids.at(0), QStringLiteral("Accepted")));
        QVERIFY(kitchen(ids.at(1), QStringLiteral("Served")));
        // Builds the edit of an existing line. `order_item_id` says which line is meant; the dish
        // id stays 0, as the line already knows its dish.
        auto kept = [](int lineId, double qty) {
            QVariantMap line = orderLine(0, qty, 100, 5);
            line.insert(QStringLiteral("order_item_id"), lineId);
            return line;
        };
        QVariantMap raised = kept(ids.at(0), 5);
        // The raise needs the dish id after all, because the extra 3 portions become a new line.
        raised.insert(QStringLiteral("item_id"), kacchi);
        QString err;
        QVERIFY2(rst().updateOrderItems(id, {raised, kept(ids.at(1), 3)}, &err),
                 qPrintable(err));
        // Line 1 stays at 2 with a new line of 3; line 2 (3 of 5 kept) wastes 2; tea cancelled.
        QCOMPARE(lineField(ids.at(0), QStringLiteral("qty")).toDouble(), 2.0);
        // The served line has a quantity of 3 too after the edit, so the status is needed to
        // single out the new line.
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=? AND qty=3 AND kitchen_status='Not "
                                                                        "Accepted'"),
                      {id}),
                 1);
        QCOMPARE(lineField(ids.at(1), QStringLiteral("qty")).toDouble(), 3.0);
        // Waste comes only from the 2 portions taken off the served line. The tea was never
        // accepted and has no recipe.
        QCOMPARE(ledgerRows(QStringLiteral("Waste")), 1);
        QCOMPARE(lineField(ids.at(2), QStringLiteral("cancel_reason")).toString(),
                 QStringLiteral("Removed from order (edited)"));
        // 2 x 100 + 5 % and the new 3 x 100 + 5 %, and 3 x 100: 210 + 315 + 300.
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 825.0);
        // An empty list is no way to cancel an order; nothing is removed.
        QVERIFY(!rst().updateOrderItems(id, {}, &err));
        QCOMPARE(err, QStringLiteral("Order must keep at least one item. Use Delete / Cancel to remove the whole order."));
        // The price given with the line, 150, wins over the dish's own 20.
        QVERIFY(rst().addItemsToOrder(id, {{{QStringLiteral("item_id"), tea}, {QStringLiteral("unit_price"), 150},
                                            {QStringLiteral("qty"), 2}, {QStringLiteral("vat_percent"), 5}}},
                                      &err));
        // An order line's total includes its VAT, unlike the sale's lines: 2 x 150 + 5 % = 315.
        // The newest line is found by the highest id.
        QCOMPARE(num(QStringLiteral("SELECT line_total FROM rst_order_items WHERE order_id=? ORDER BY id DESC LIMIT 1"),
                     {id}),
                 315.0);
        // 825 + 315: added lines go on top of what the edit left.
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 1140.0);
        // Accepted, served and untouched lines side by side make the order Cooking.
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Cooking"));
    }

    // A split shares a line's VAT by the moved part; the new order is billed on its own.
    void splitting()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        const int id = place({orderLine(dish, 3, 100, 5), orderLine(dish, 1, 40)}, {{QStringLiteral("table_id"), 1}});
        const QList<int> ids = lineIds(id);
        QString err;
        // 0 is the failure value here, as splitOrder() returns the new order's id.
        QCOMPARE(rst().splitOrder(id, {}, &err), 0);
        QCOMPARE(err, QStringLiteral("Select at least one item."));
        // The 9 asked for is cut to the 1 that the line has. Together with all 3 of the first line
        // that would empty the original, so the split is refused.
        QCOMPARE(rst().splitOrder(id, {{ids.at(0), 3}, {ids.at(1), 9}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Leave at least one item in the original order."));
        // A quantity of 0 and a line that is not in the order are passed over, which leaves
        // nothing to move. No empty order may be left behind, as the row count then checks.
        QCOMPARE(rst().splitOrder(id, {{ids.at(0), 0}, {99999, 1}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Nothing was moved to the new order."));
        QCOMPARE(rows(QStringLiteral("rst_orders")), 1);

        // One of 3 portions goes to table 2. The line had 300 + 15 VAT = 315, so a third moves, 5
        // VAT and 105 in total, and 10 and 210 stay.
        const int moved = rst().splitOrder(id, {{ids.at(0), 1}}, &err, 2);
        QVERIFY2(moved > 0, qPrintable(err));
        // Joining the columns into one text compares them in a single step; real numbers print
        // with a decimal point, hence "5.0".
        QCOMPARE(scalar(QStringLiteral("SELECT vat || '/' || line_total FROM rst_order_items WHERE order_id=?"), {moved})
                     .toString(),
                 QStringLiteral("5.0/105.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT vat || '/' || line_total || '/' || qty FROM rst_order_items WHERE id=?"),
                        {ids.at(0)})
                     .toString(),
                 QStringLiteral("10.0/210.0/2.0"));
        QCOMPARE(orderField(moved, QStringLiteral("table_id")).toInt(), 2);
        QCOMPARE(orderField(moved, QStringLiteral("grand_total")).toDouble(), 105.0);
        // 210 + 40 stay behind; with the 105 moved this is the 355 of the original order, so the
        // split neither loses nor adds money.
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 250.0);
        QVERIFY(orderField(moved, QStringLiteral("order_no")) != orderField(id, QStringLiteral("order_no")));
    }

    // Merging moves every line into the first order and closes the others; a list that is
    // not of distinct running orders is refused.
    void merging()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        const int a = place({orderLine(dish, 1, 100)});
        const int b = place({orderLine(dish, 2, 100)});
        const int c = place({orderLine(dish, 1, 50)});
        QString err;
        QVERIFY(!rst().mergeOrders({a}, &err));
        QCOMPARE(err, QStringLiteral("Select two or more orders to merge."));
        // A repeated id is refused outright, not dropped from the list, since merging an order
        // into itself would close the one that should stay.
        QVERIFY(!rst().mergeOrders({a, b, a}, &err));
        QVERIFY(!rst().mergeOrders({a, 4242}, &err));
        QVERIFY(rst().cancelOrder(c, QStringLiteral("x"), &err));
        QVERIFY(!rst().mergeOrders({a, c}, &err));
        QCOMPARE(err, QStringLiteral("Only running orders can be merged."));
        // Takes the place of the cancelled order, so that three running ones can be merged.
        const int d = place({orderLine(dish, 1, 50)});
        // Created after the refused tries and the last place(), so it counts the merge alone: one
        // signal for each of the three orders.
        QSignalSpy changed(&rst(), &Restaurant::RestaurantService::orderChanged);
        QVERIFY2(rst().mergeOrders({a, b, d}, &err), qPrintable(err));
        QCOMPARE(changed.count(), 3);
        // 100 + 200 + 50 of the three orders.
        QCOMPARE(orderField(a, QStringLiteral("grand_total")).toDouble(), 350.0);
        QCOMPARE(orderField(b, QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
        QCOMPARE(orderField(b, QStringLiteral("cancel_reason")).toString(),
                 QStringLiteral("Merged into #") + orderField(a, QStringLiteral("order_no")).toString());
        // Its line now belongs to the first order, so nothing is left here to bill.
        QCOMPARE(orderField(d, QStringLiteral("grand_total")).toDouble(), 0.0);
        // Lines are moved as they are: the same dish stays on three lines and is not summed into
        // one.
        QCOMPARE(rst().orderItems(a).size(), 3);
    }

    // An order without service charge and one charging 10 % are not merged behind the
    // guests' backs: the merge is refused, each order keeps its lines at its own prices.
    void mergingOrdersOfDifferentServiceCharges()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        const int plain = place({orderLine(dish, 2, 100)}, {{QStringLiteral("service_charge_pct"), 0}});
        const int charged = place({orderLine(dish, 1, 100)}, {{QStringLiteral("service_charge_pct"), 10}});
        QVERIFY(plain > 0 && charged > 0);
        // Read before the attempt and compared again after it, to show that the refusal changed
        // neither order.
        const double plainTotal = orderField(plain, QStringLiteral("grand_total")).toDouble();
        const double chargedTotal = orderField(charged, QStringLiteral("grand_total")).toDouble();
        QCOMPARE(plainTotal, 200.0);
        QCOMPARE(chargedTotal, 110.0);
        QString err;
        // The order with the charge is named first, yet the message lists 0% before 10%: the rates
        // do not follow the order of the list.
        QVERIFY(!rst().mergeOrders({charged, plain}, &err));
        QCOMPARE(err, QStringLiteral("These orders charge different service charges (0% and 10%). "
                                     "Give them the same service charge before merging."));
        QCOMPARE(orderField(plain, QStringLiteral("grand_total")).toDouble(), plainTotal);
        QCOMPARE(orderField(charged, QStringLiteral("grand_total")).toDouble(), chargedTotal);
        QVERIFY(orderField(plain, QStringLiteral("status")).toString() != QLatin1String("Cancelled"));
        QCOMPARE(rst().orderItems(charged).size(), 1);
    }

    // Each change hands the order's record to the outbox in its own transaction: the
    // waiting record carries the latest state; a refused change leaves it as it was.
    void changesAreQueued()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        const int id = place({orderLine(dish, 1, 100)});
        // Reads the first line from the newest queued record of this order. A step that finds
        // nothing yields an empty value, so a missing record shows up as a failed comparison and
        // not as a crash. It queries anew at each call, which lets it be used before and after a
        // change.
        const auto queuedLine = [id] {
            const QString uuid = orderField(id, QStringLiteral("uuid")).toString();
            const QVariantMap payload =
                QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_id=? "
                                                              "ORDER BY id DESC LIMIT 1"),
                                               {uuid})
                                            .toString()
                                            .toUtf8())
                    .toVariant()
                    .toMap();
            return payload.value(QStringLiteral("items")).toList().value(0).toMap();
        };
        QString err;
        const QString kot = rst().sendKot(id, QString(), &err);
        QVERIFY(!kot.isEmpty());
        QVERIFY(kitchen(lineIds(id).first(), QStringLiteral("Accepted")));
        // The latest record holds the ticket number as well as the status set after it: each
        // change queues the order's full state, not just the field that changed.
        QCOMPARE(queuedLine().value(QStringLiteral("kot_no")).toString(), kot);
        QCOMPARE(queuedLine().value(QStringLiteral("kitchen_status")).toString(), QStringLiteral("Accepted"));
        QVERIFY(!rst().updateItemKitchenStatus(lineIds(id).first(), QStringLiteral("Nope"), QString(), &err));
        QCOMPARE(queuedLine().value(QStringLiteral("kitchen_status")).toString(), QStringLiteral("Accepted"));
    }
};

ORVANE_TEST_MAIN(TstRestaurantLifecycle)
#include "tst_restaurantlifecycle.moc"
