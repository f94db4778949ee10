#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "data/dashboard/dashboardlists.h"
#include "restaurant/restaurantrecords.h"

// What a restaurant checks at closing, step by step: every billed dish took its
// ingredients once whatever the kitchen did first, the board's status matches the kitchen's,
// a merged order is neither an order nor a cancellation of its own and brings its discount
// along, a discount never takes a bill below nothing (nor a split bill), and a record the
// outbox refuses fails its write.

namespace {

using namespace RestaurantFixture;

QString bill(int orderId, double paid, int account)
{
    QString err;
    const QString sale = rst().completeOrder(orderId, paid, QStringLiteral("Cash"), &err, account);
    if (sale.isEmpty())
        qWarning() << "bill:" << err;
    return sale;
}

QVariantMap onTable(int tableId, double discount = 0.0, double chargePct = 0.0)
{
    return {{QStringLiteral("table_id"), tableId},
            {QStringLiteral("persons"), 1},
            {QStringLiteral("discount"), discount},
            {QStringLiteral("service_charge_pct"), chargePct}};
}

// Biryani: a recipe of 4 plates from 1 kg of rice and 0.8 kg of chicken, so a plate takes
// 0.25 kg of rice and 0.2 kg of chicken; 10 kg of rice and 5 kg of chicken in stock.
int biryani()
{
    if (!stockedMaterial(QStringLiteral("RICE"), 10, 80) || !stockedMaterial(QStringLiteral("CHICKEN"), 5, 300))
        return 0;
    return recipeDish(QStringLiteral("Biryani"), 165, QStringLiteral("RCP-BIR"), 4,
                      {{QStringLiteral("RICE"), 1, 80}, {QStringLiteral("CHICKEN"), 0.8, 300}});
}

int saleConsumeRows(const QString& orderNo)
{
    return rows(QStringLiteral("mfg_stock_ledger"), QStringLiteral("transaction_type='Sale Consume' AND reference_no=?"),
                {orderNo});
}

} // namespace

class TstRestaurantClosing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init() { QVERIFY(rstResetWithBooks()); }

    // Whatever the timing and whatever the kitchen did before the bill, a billed line has
    // taken its ingredients, once.
    void billedDishesTakeTheirIngredients_data()
    {
        QTest::addColumn<QString>("timing");
        QTest::addColumn<QString>("road");
        QTest::addColumn<double>("riceLeft");
        QTest::addColumn<int>("consumeRows");
        // A split-off order billed while its line still says "Not Accepted": the source
        // keeps 2 plates, unbilled; at timing "place" those were taken too.
        QTest::newRow("split off, accept") << "accept" << "split" << 9.75 << 2;
        QTest::newRow("split off, complete") << "complete" << "split" << 9.75 << 2;
        QTest::newRow("split off, place") << "place" << "split" << 9.25 << 2;
        // A takeaway placed and billed at once: 2 plates.
        QTest::newRow("quick, accept") << "accept" << "quick" << 9.5 << 2;
        QTest::newRow("quick, complete") << "complete" << "quick" << 9.5 << 2;
        QTest::newRow("quick, place") << "place" << "quick" << 9.5 << 2;
        // Accepted in the kitchen, then billed: taken at the accept (or placing), not again.
        QTest::newRow("accepted, accept") << "accept" << "accepted" << 9.5 << 2;
        QTest::newRow("accepted, place") << "place" << "accepted" << 9.5 << 2;
        QTest::newRow("accepted, complete") << "complete" << "accepted" << 9.5 << 2;
    }

    void billedDishesTakeTheirIngredients()
    {
        QFETCH(QString, timing);
        QFETCH(QString, road);
        QFETCH(double, riceLeft);
        QFETCH(int, consumeRows);
        QVERIFY(setRstSetting(QStringLiteral("consume_timing"), timing));
        const int dish = biryani();
        QVERIFY(dish > 0);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QString err;
        int billed = 0;
        if (road == QLatin1String("split")) {
            const int source = place({orderLine(dish, 3, 165, 0, QStringLiteral("Biryani"))}, onTable(1));
            billed = rst().splitOrder(source, {{lineIds(source).first(), 1}}, &err);
            QVERIFY2(billed > 0, qPrintable(err));
            QCOMPARE(rst().orderItems(billed).first().value(QStringLiteral("kitchen_status")).toString(),
                     QStringLiteral("Not Accepted"));
        } else if (road == QLatin1String("quick")) {
            billed = place({orderLine(dish, 2, 165, 0, QStringLiteral("Biryani"))},
                           {{QStringLiteral("order_type"), QStringLiteral("Takeaway")}});
        } else {
            billed = place({orderLine(dish, 2, 165, 0, QStringLiteral("Biryani"))}, onTable(1));
            QVERIFY(rst().updateItemKitchenStatus(lineIds(billed).first(), QStringLiteral("Accepted"), QString(), &err));
        }
        QVERIFY(billed > 0);
        const double due = orderField(billed, QStringLiteral("grand_total")).toDouble();
        QVERIFY(!bill(billed, due, cash).isEmpty());
        QCOMPARE(materialStock(QStringLiteral("RICE")), riceLeft);
        QCOMPARE(materialStock(QStringLiteral("CHICKEN")), 5.0 - (10.0 - riceLeft) * 0.8);
        QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), consumeRows);
        for (const QVariantMap& line : rst().orderItems(billed)) {
            QCOMPARE(line.value(QStringLiteral("ingredient_consumed")).toInt(), 1);
            // 0.25 kg of rice at 80 and 0.2 kg of chicken at 300 a plate.
            QCOMPARE(line.value(QStringLiteral("cost_snapshot")).toDouble(),
                     line.value(QStringLiteral("qty")).toDouble() * 80.0);
        }
        // A second press bills nothing new and takes nothing more.
        QVERIFY(!bill(billed, due, cash).isEmpty());
        QCOMPARE(materialStock(QStringLiteral("RICE")), riceLeft);
    }

    // A line cancelled before billing gives back what it took, and is not billed.
    void aCancelledLineGivesBack()
    {
        QVERIFY(setRstSetting(QStringLiteral("consume_timing"), QStringLiteral("place")));
        const int dish = biryani();
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        const int id = place({orderLine(dish, 2, 165), orderLine(dish, 1, 165)}, onTable(1));
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.25);
        QString err;
        QVERIFY(rst().updateItemKitchenStatus(lineIds(id).last(), QStringLiteral("Cancelled"), QStringLiteral("No"), &err));
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.5);
        QVERIFY(!bill(id, 330, cash).isEmpty());
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.5);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM sale_lines")), 2.0);

        // Cancelled once the kitchen had it (the default policy writes it off): out once, as
        // waste, not as waste on top of the consumption.
        const int late = place({orderLine(dish, 1, 165)}, onTable(2));
        QVERIFY(rst().updateItemKitchenStatus(lineIds(late).first(), QStringLiteral("Accepted"), QString(), &err));
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.25);
        QVERIFY(rst().cancelOrder(late, QStringLiteral("Burnt"), &err));
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.25);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty_out) FROM mfg_stock_ledger WHERE transaction_type='Waste' "
                                    "AND material_code='RICE'")),
                 0.25);
    }

    // The board's status follows the kitchen: an order the kitchen has not taken a line of
    // is "Pending", after a split and a merge too.
    void waitingOrdersStayPending()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        const int a = place({orderLine(dish, 2, 50), orderLine(dish, 1, 50)}, onTable(1));
        QString err;
        const int split = rst().splitOrder(a, {{lineIds(a).first(), 1}}, &err);
        QVERIFY2(split > 0, qPrintable(err));
        QCOMPARE(orderField(a, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QCOMPARE(orderField(split, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        const int b = place({orderLine(dish, 1, 50)}, onTable(2));
        QVERIFY(rst().mergeOrders({split, b}, &err));
        QCOMPARE(orderField(split, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QVERIFY(rst().updateItemKitchenStatus(lineIds(split).last(), QStringLiteral("Accepted"), QString(), &err));
        QCOMPARE(orderField(split, QStringLiteral("status")).toString(), QStringLiteral("Cooking"));
        // A line cancelled among new ones leaves the order waiting.
        QVERIFY(rst().updateItemKitchenStatus(lineIds(a).last(), QStringLiteral("Cancelled"), QString(), &err));
        QCOMPARE(orderField(a, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
    }

    // One cancel and one merge: one cancelled order, and the merged order keeps both
    // discounts (100 + 100 with 30 off is 170).
    void aMergeIsNoCancellation()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        const int a = place({orderLine(dish, 1, 100)}, onTable(1));
        const int b = place({orderLine(dish, 1, 100)}, onTable(2, 30));
        const int c = place({orderLine(dish, 1, 100)}, onTable(3));
        QString err;
        QVERIFY(rst().cancelOrder(c, QStringLiteral("Guest left"), &err));
        QVERIFY2(rst().mergeOrders({a, b}, &err), qPrintable(err));
        QCOMPARE(orderField(a, QStringLiteral("subtotal")).toDouble(), 200.0);
        QCOMPARE(orderField(a, QStringLiteral("discount")).toDouble(), 30.0);
        QCOMPARE(orderField(a, QStringLiteral("grand_total")).toDouble(), 170.0);
        QCOMPARE(orderField(b, QStringLiteral("discount")).toDouble(), 0.0);
        QCOMPARE(orderField(b, QStringLiteral("merged_into")), orderField(a, QStringLiteral("order_no")));
        QCOMPARE(orderField(c, QStringLiteral("merged_into")).toString(), QString());
        QCOMPARE(DashboardLists::restaurantFigures().cancelledToday.value_or(-1), 1);
        // The day's discounts add up to the one given.
        QCOMPARE(num(QStringLiteral("SELECT SUM(discount) FROM rst_orders")), 30.0);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        const QString sale = bill(a, 170, cash);
        QCOMPARE(num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}), 170.0);
        QCOMPARE(num(QStringLiteral("SELECT discount FROM sales WHERE sale_id=?"), {sale}), 30.0);
    }

    // A discount takes a bill to nothing at most, and a split shares it to the cent.
    void discountsStayWithinTheBill_data()
    {
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("chargePct");
        QTest::addColumn<int>("splitLines");
        QTest::addColumn<double>("sourceDiscount");
        QTest::addColumn<double>("sourceGrand");
        QTest::addColumn<double>("splitDiscount");
        QTest::addColumn<double>("splitGrand");
        QTest::newRow("500 off 100, 10 % charge") << QList<double>{100} << 500.0 << 10.0 << 0 << 100.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("150 off 200, split 100") << QList<double>{100, 100} << 150.0 << 0.0 << 1 << 75.0 << 25.0 << 75.0
                                               << 25.0;
        QTest::newRow("100 off 300, split a third") << QList<double>{100, 100, 100} << 100.0 << 0.0 << 1 << 66.67
                                                   << 133.33 << 33.33 << 66.67;
        QTest::newRow("90 off 300, 10 % charge, split two") << QList<double>{100, 100, 100} << 90.0 << 10.0 << 2 << 30.0
                                                           << 77.0 << 60.0 << 154.0;
    }

    void discountsStayWithinTheBill()
    {
        QFETCH(QList<double>, prices);
        QFETCH(double, discount);
        QFETCH(double, chargePct);
        QFETCH(int, splitLines);
        QFETCH(double, sourceDiscount);
        QFETCH(double, sourceGrand);
        QFETCH(double, splitDiscount);
        QFETCH(double, splitGrand);
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        QList<QVariantMap> lines;
        for (const double price : std::as_const(prices))
            lines.append(orderLine(dish, 1, price));
        const int id = place(lines, onTable(1, discount, chargePct));
        QVERIFY(id > 0);
        int split = 0;
        if (splitLines > 0) {
            QList<std::pair<int, double>> moves;
            for (int i = 0; i < splitLines; ++i)
                moves.append({lineIds(id).at(i), 1.0});
            QString err;
            split = rst().splitOrder(id, moves, &err);
            QVERIFY2(split > 0, qPrintable(err));
        }
        QCOMPARE(orderField(id, QStringLiteral("discount")).toDouble(), sourceDiscount);
        QCOMPARE(std::round(orderField(id, QStringLiteral("grand_total")).toDouble() * 100) / 100, sourceGrand);
        QVERIFY(orderField(id, QStringLiteral("service_charge")).toDouble() >= 0.0);
        if (split > 0) {
            QCOMPARE(orderField(split, QStringLiteral("discount")).toDouble(), splitDiscount);
            QCOMPARE(std::round(orderField(split, QStringLiteral("grand_total")).toDouble() * 100) / 100, splitGrand);
            QCOMPARE(orderField(id, QStringLiteral("discount")).toDouble()
                         + orderField(split, QStringLiteral("discount")).toDouble(),
                     discount);
        }
        // Billed, the source is a sale of its grand total, never below nothing.
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        const QString sale = bill(id, sourceGrand, cash);
        QVERIFY(!sale.isEmpty());
        QCOMPARE(num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}), sourceGrand);
    }

    // A record the outbox does not take fails the write that hands it over, also outside a
    // transaction of the writer's own.
    void aRefusedRecordFailsItsWrite()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 100);
        const int id = place({orderLine(dish, 1, 100)});
        QVERIFY(id > 0);
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER rst_test_outbox_insert BEFORE INSERT ON sync_outbox "
                                    "BEGIN SELECT RAISE(ABORT, 'outbox refused'); END")));
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER rst_test_outbox_update BEFORE UPDATE ON sync_outbox "
                                    "BEGIN SELECT RAISE(ABORT, 'outbox refused'); END")));
        QString err;
        QVERIFY(!Restaurant::Records::queueOrder(db(), id, &err));
        QVERIFY2(err.contains(QStringLiteral("queued")), qPrintable(err));
        // A recipe link is written whole or not at all.
        QVERIFY(addRecipe(QStringLiteral("RCP-D"), 1, 0, {{QStringLiteral("DAL"), 0.1, 90}}));
        QVERIFY(!rst().linkMenuRecipe(dish, QStringLiteral("RCP-D"), &err));
        QCOMPARE(rows(QStringLiteral("rst_menu_recipe")), 0);
        QVERIFY(!rst().updateOrderStatus(id, QStringLiteral("Served"), &err));
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QVERIFY(exec(QStringLiteral("DROP TRIGGER rst_test_outbox_insert")));
        QVERIFY(exec(QStringLiteral("DROP TRIGGER rst_test_outbox_update")));
        QVERIFY2(Restaurant::Records::queueOrder(db(), id, &err), qPrintable(err));
    }
};

ORVANE_TEST_MAIN(TstRestaurantClosing)
#include "tst_restaurantclosing.moc"
