/*
 * Builds the restaurant schema in a temporary SQLite database, runs the sales repair on hand-made
 * rows, and reads the outcome back as table dumps or single SQL values. Each test, and each data
 * row of a test, gets its own database holding only the core tables, so a test may drop tables or
 * break rows without touching the next one. Tests that need restaurant tables call ensureSchema()
 * first, then change the data, then call the function under test. Several run it a second time,
 * because a repeated call must not seed or repair again.
 */
#include "restaurant/restaurantschema.h"
#include "support/testmain.h"

#include "modschema/schemafixture.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace SchemaFixture;

namespace {

// Tables that must exist after ensureSchema(). Only their presence is checked, so a table added to
// the schema goes unnoticed here until it is listed.
const QStringList kRestaurantTables = {
    "rst_menu_recipe", "rst_portions", "rst_modifiers",   "rst_item_modifiers",
    "rst_kitchen_stations", "rst_floors", "rst_tables",   "rst_orders",
    "rst_order_items", "rst_kots",     "rst_reservations", "rst_counters",
};

// Tables that ensureSchema() fills with starting rows. seedDump() reads all four, so a change in
// any of them between two runs shows up.
const QStringList kSeededTables = {"rst_kitchen_stations", "rst_floors", "rst_tables", "rst_counters"};

// Compares whole contents rather than counts, so an edited seed row is caught as well as an added
// one.
QStringList seedDump(QSqlDatabase db)
{
    return fullDump(db, kSeededTables);
}

} // namespace

// Qt Test runs every private slot as a test, apart from init(), cleanup() and the _data() slots,
// which supply rows to the slot of the same name. A helper such as db() therefore has to stay
// outside the slots section.
class TstRestaurantSchema : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and again before every data row. If the check here fails, Qt Test
    // skips the test function it was preparing.
    void init()
    {
        // Has to come first, as db() dereferences m_tmp, which is null until this line and again
        // after cleanup().
        m_tmp = std::make_unique<TempDb>();
        // execAll() hands back an error text, and an empty one means that all statements ran. The
        // other tests rely on this too.
        const QString error = execAll(db(), coreTables());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup() { m_tmp.reset(); }

    void freshDatabase()
    {
        Restaurant::ensureSchema(db());

        for (const QString& t : kRestaurantTables)
            QVERIFY2(hasTable(db(), t), qPrintable(t));
        // The names stay plain char pointers because QVERIFY2 takes one as its failure message.
        for (const char* i : {"idx_rst_menu_recipe_code", "idx_rst_portions_item", "idx_rst_tables_floor",
                              "idx_rst_orders_status", "idx_rst_orders_table", "idx_rst_orders_date",
                              "idx_rst_order_items_order", "idx_rst_order_items_kitchen"})
            QVERIFY2(hasIndex(db(), QLatin1String(i)), i);

        // mid(4) skips the first four columns and runs to the end of the list. The check therefore
        // fixes the order of the restaurant columns and also fails if another column is appended
        // after them.
        QCOMPARE(columns(db(), "items").mid(4), QStringList({"cooking_time_min", "kitchen_station", "is_veg",
                                                             "is_available", "food_cost", "vat_percent"}));
        // SQLite shows the default of an added column in rows that were stored before it, so with
        // DEFAULT 1 older items read as 1 instead of NULL.
        QCOMPARE(columnDefinition(db(), "items", "is_available"), QStringLiteral("INTEGER DEFAULT 1"));
        QCOMPARE(columns(db(), "categories").mid(2), QStringList({"parent_id", "sort_order", "active"}));
        // Takes positions 27 and 28; the next check goes on from 29 to the end. A column inserted
        // anywhere earlier would shift both and fail them.
        QCOMPARE(columns(db(), "rst_orders").mid(27, 2), QStringList({"paid_amount", "payment_method"}));
        QCOMPARE(columns(db(), "rst_orders").mid(29),
                 QStringList({"uuid", "updated_at", "cancel_device", "paid_device", "merged_into"}));
        QCOMPARE(columns(db(), "rst_order_items").mid(21), QStringList({"uuid", "updated_at", "moved_at"}));
        QCOMPARE(columns(db(), "rst_floors").mid(4), QStringList({"branch_id", "uuid", "updated_at"}));
        QVERIFY(hasIndex(db(), QStringLiteral("idx_rst_orders_running")));
        QVERIFY(hasIndex(db(), QStringLiteral("idx_rst_orders_uuid")));

        // A dump holds one string per row, with the fields in column order and joined by a bar.
        // NULL is written as <null>, which keeps it apart from empty text.
        QCOMPARE(tableDump(db(), "rst_kitchen_stations"),
                 QStringList({"1|Main Kitchen|1|1", "2|Grill|2|1", "3|Tandoor|3|1", "4|Cold / Salad|4|1",
                              "5|Beverage|5|1", "6|Dessert|6|1"}));
        // The seeded floors and tables belong to every branch and are the same rows on
        // every device, so their identity comes from their ids.
        QCOMPARE(tableDump(db(), "rst_floors"),
                 QStringList({"1|Main Floor|1|1|0|rst-floor-1|<null>", "2|First Floor|2|1|0|rst-floor-2|<null>"}));
        // The identity follows the id in the first field, so row 7 must carry rst-table-7. The
        // number after "Available" starts again at 1 for the two VIP rows.
        QCOMPARE(tableDump(db(), "rst_tables"),
                 QStringList({"1|1|T1|4|1|Available|1|0|rst-table-1|<null>", "2|1|T2|4|1|Available|2|0|rst-table-2|<null>",
                              "3|1|T3|6|1|Available|3|0|rst-table-3|<null>", "4|1|T4|2|1|Available|4|0|rst-table-4|<null>",
                              "5|1|T5|8|1|Available|5|0|rst-table-5|<null>", "6|1|T6|4|1|Available|6|0|rst-table-6|<null>",
                              "7|2|VIP-1|6|1|Available|1|0|rst-table-7|<null>",
                              "8|2|VIP-2|4|1|Available|2|0|rst-table-8|<null>"}));
        QCOMPARE(tableDump(db(), "rst_counters"), QStringList({"1|Counter 1|0|1"}));

        // The second run finds its own seeds in place and must leave every one of those rows
        // exactly as it was.
        const QStringList before = seedDump(db());
        Restaurant::ensureSchema(db());
        QCOMPARE(seedDump(db()), before);
    }

    // Each seed is written only while its own table is empty at that moment.
    void seedRules_data()
    {
        // The statements in "change" run between two calls of ensureSchema(); the four numbers are
        // the row counts expected after the second call.
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<int>("stations");
        QTest::addColumn<int>("floors");
        QTest::addColumn<int>("tables");
        QTest::addColumn<int>("counters");
        QTest::newRow("all stations removed") << QStringList{"DELETE FROM rst_kitchen_stations"} << 6 << 2 << 8 << 1;
        // Any row counts, active or not: the one inactive station left is enough to hold back the
        // seed, so the count stays 1 instead of returning to 6.
        QTest::newRow("one inactive station left")
            << QStringList{"DELETE FROM rst_kitchen_stations WHERE id > 1",
                           "UPDATE rst_kitchen_stations SET active = 0"}
            << 1 << 2 << 8 << 1;
        // The table seed goes together with the floor seed. Both floors are still there, so the
        // emptied rst_tables stays at 0.
        QTest::newRow("floors without tables") << QStringList{"DELETE FROM rst_tables"} << 6 << 2 << 0 << 1;
        // With no floors left, the two floors are written again and their eight tables with them,
        // on top of the eight that were kept: 8 + 8 = 16.
        QTest::newRow("tables without floors") << QStringList{"DELETE FROM rst_floors"} << 6 << 2 << 16 << 1;
        QTest::newRow("counter removed") << QStringList{"DELETE FROM rst_counters"} << 6 << 2 << 8 << 1;
        // If only active counters were counted, a second one would be added here and the result
        // would be 2.
        QTest::newRow("inactive counter kept")
            << QStringList{"UPDATE rst_counters SET active = 0"} << 6 << 2 << 8 << 1;
    }
    void seedRules()
    {
        QFETCH(QStringList, change);
        QFETCH(int, stations);
        QFETCH(int, floors);
        QFETCH(int, tables);
        QFETCH(int, counters);
        // The first call writes the seeds that the change then removes or edits; the second call
        // is the one being tested.
        Restaurant::ensureSchema(db());
        QVERIFY(execAll(db(), change).isEmpty());
        Restaurant::ensureSchema(db());
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM rst_kitchen_stations").toInt(), stations);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM rst_floors").toInt(), floors);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM rst_tables").toInt(), tables);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM rst_counters").toInt(), counters);
    }

    // A file whose merged orders were told apart only by their reason gets the mark on
    // them, and only on them: an order a person cancelled with such words keeps its lines.
    void mergedOrdersOfAnOlderFileAreMarked()
    {
        // Creates rst_orders, so that dropping merged_into afterwards gives the shape of an older
        // file.
        Restaurant::ensureSchema(db());
        // B and C carry the same reason, but C still has a line, which is what tells a cancelled
        // order from a merged one. D has no lines either, but its reason does not name another
        // order.
        QVERIFY(execAll(db(), {"ALTER TABLE rst_orders DROP COLUMN merged_into",
                               "INSERT INTO rst_orders (order_no, status, cancel_reason) VALUES "
                               "('A', 'Completed', NULL), ('B', 'Cancelled', 'Merged into #A'), "
                               "('C', 'Cancelled', 'Merged into #A'), ('D', 'Cancelled', 'Guest left')",
                               "INSERT INTO rst_order_items (order_id, name) SELECT id, 'Soup' FROM rst_orders "
                               "WHERE order_no IN ('A', 'C')"})
                    .isEmpty());
        // Adds the missing column again and fills in the marks in the same call.
        Restaurant::ensureSchema(db());
        QStringList marks;
        QSqlQuery q(db());
        // In SQL, joining text with NULL gives NULL, so COALESCE is needed to keep the order
        // number readable for unmarked orders.
        QVERIFY(q.exec(QStringLiteral("SELECT order_no || '|' || COALESCE(merged_into,'-') FROM rst_orders ORDER BY id")));
        while (q.next())
            marks << q.value(0).toString();
        // The mark is the order number taken out of the reason: "Merged into #A" gives A.
        QCOMPARE(marks, QStringList({"A|-", "B|A", "C|-", "D|-"}));
    }

    // SQLite compares column names without regard to case, so Food_Cost already occupies the name
    // food_cost and adding that column fails as a duplicate.
    void columnInOtherCaseIsLoggedOnly()
    {
        QVERIFY(execAll(db(), {"ALTER TABLE items ADD COLUMN Food_Cost REAL"}).isEmpty());
        // Has to be set before the call that logs. Qt Test also fails the test if the expected
        // message never arrives, so the warning itself is checked.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Restaurant schema add column \"items\" \"food_cost\" .*duplicate"));
        Restaurant::ensureSchema(db());
        // vat_percent comes after food_cost in the column order, so finding it shows that one
        // failed column does not stop the rest.
        QVERIFY(columns(db(), "items").contains(QStringLiteral("vat_percent")));
        QVERIFY(hasTable(db(), "rst_counters"));
    }

    // Both functions receive the closed handle and must return without touching the file. The open
    // handle from db() is used only to compare the schema before and after.
    void closedConnectionWritesNothing()
    {
        QSqlDatabase closed = m_tmp->closed();
        const QStringList before = schemaDump(db());
        Restaurant::ensureSchema(closed);
        Restaurant::repairRestaurantSales(closed);
        QCOMPARE(schemaDump(db()), before);
    }

    void invalidHandleMeansDefaultConnection()
    {
        // A second database makes it visible which one was written: the tables must appear here
        // and not in the one from init().
        TempDb other;
        {
            // The inner block ends the life of this handle before removeDatabase() is called; Qt
            // warns that a connection is still in use if a handle to it remains. The connection is
            // only configured here, not opened.
            QSqlDatabase def = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            def.setDatabaseName(other.path());
        }
        Restaurant::ensureSchema(QSqlDatabase());
        QVERIFY(hasTable(other.db(), "rst_orders"));
        QVERIFY(!hasTable(db(), "rst_orders"));
        // Connections are registered for the whole process, so a default connection left behind
        // would be seen by later tests.
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }

    void appConnectionByName()
    {
        TempDb other;
        {
            // ensureSchemaOnAppDb() takes no handle and finds its connection by this name, so the
            // two spellings must stay the same.
            QSqlDatabase app = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("KestrovaConnection"));
            app.setDatabaseName(other.path());
        }
        Restaurant::ensureSchemaOnAppDb();
        QVERIFY(hasTable(other.db(), "rst_kitchen_stations"));
        QSqlDatabase::removeDatabase(QStringLiteral("KestrovaConnection"));
    }

    // ---- Sales repair ------------------------------------------------------------------

    // Each row: the rows to store (beyond the item "Rice" with id 1 and customer C1 with
    // phone "0171"), then one value read back after the repair.
    void repairSales_data()
    {
        // The probe is one SQL expression, and its result is compared with "expected" as text.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QVariant>("expected");

        // 1. blank sale dates
        QTest::newRow("blank date takes created_at")
            << QStringList{"INSERT INTO sales(sale_id, sale_date, created_at, total) VALUES ('S1', '  ', '2024-01-02 10:00:00', 5)"}
            << "SELECT sale_date FROM sales" << QVariant("2024-01-02 10:00:00");
        // The current time cannot be predicted, so the probe checks the form instead: datetime()
        // returns its argument unchanged only when it is already a full date and time. A date
        // still missing would give NULL and not 1.
        QTest::newRow("missing date and created_at takes now")
            << QStringList{"INSERT INTO sales(sale_id, sale_date, created_at, total) VALUES ('S1', NULL, '', 5)"}
            << "SELECT sale_date = datetime(sale_date) FROM sales" << QVariant(1);
        QTest::newRow("set date kept")
            << QStringList{"INSERT INTO sales(sale_id, sale_date, created_at, total) VALUES ('S1', '2024-03-03', '2024-01-02', 5)"}
            << "SELECT sale_date FROM sales" << QVariant("2024-03-03");
        // 2. blank item names
        QTest::newRow("blank item name from the item")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, item_name, qty) VALUES ('S1', 1, ' ', 1)"}
            << "SELECT item_name FROM sale_lines" << QVariant("Rice");
        // Nothing to copy: the row is left alone instead of being rewritten at every open.
        QTest::newRow("blank item name of a missing item")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, item_name, qty) VALUES ('S1', 9, '', 1)"}
            << "SELECT item_name = '' FROM sale_lines" << QVariant(1);
        QTest::newRow("item name kept")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, item_name, qty) VALUES ('S1', 1, 'Basmati', 1)"}
            << "SELECT item_name FROM sale_lines" << QVariant("Basmati");
        // 3. line totals
        QTest::newRow("zero line total from price")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, qty, unit_price, line_total) VALUES ('S1', 1, 2, 15, 0)"}
            << "SELECT line_total FROM sale_lines" << QVariant(30.0);
        // A NULL total is treated like zero and computed from quantity and price: 3 * 2.5 = 7.5.
        QTest::newRow("null line total from price")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, qty, unit_price, line_total) VALUES ('S1', 1, 3, 2.5, NULL)"}
            << "SELECT line_total FROM sale_lines" << QVariant(7.5);
        // The computed value is zero as well (2 * 0), so a free line must come out unchanged.
        QTest::newRow("free line stays zero")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, qty, unit_price, line_total) VALUES ('S1', 1, 2, 0, 0)"}
            << "SELECT line_total FROM sale_lines" << QVariant(0.0);
        // 2 * 15 would be 30, but a total that is not zero is left alone even when it differs from
        // the price.
        QTest::newRow("set line total kept")
            << QStringList{"INSERT INTO sale_lines(sale_id, item_id, qty, unit_price, line_total) VALUES ('S1', 1, 2, 15, 25)"}
            << "SELECT line_total FROM sale_lines" << QVariant(25.0);
        // 4. and 5. zero sale totals
        QTest::newRow("zero total from its restaurant order")
            << QStringList{"INSERT INTO sales(sale_id, discount, total) VALUES ('S1', 5, 0)",
                           "INSERT INTO sale_lines(sale_id, item_id, qty, line_total) VALUES ('S1', 1, 1, 30), ('S1', 1, 1, 20)",
                           "INSERT INTO rst_orders(order_no, sale_id, subtotal, grand_total) VALUES ('R1', 'S1', 55, 60)"}
            << "SELECT subtotal || '/' || total FROM sales" << QVariant("55.0/60.0");
        // Without an order the lines decide: 30 + 20 = 50 as subtotal, less the discount of 5
        // gives 45. The row above has the same lines and discount but takes 55 and 60 from its
        // order, so an order with a total goes first.
        QTest::newRow("zero total from its lines")
            << QStringList{"INSERT INTO sales(sale_id, discount, total) VALUES ('S1', 5, 0)",
                           "INSERT INTO sale_lines(sale_id, item_id, qty, line_total) VALUES ('S1', 1, 1, 30), ('S1', 1, 1, 20)"}
            << "SELECT subtotal || '/' || total FROM sales" << QVariant("50.0/45.0");
        // An order whose own total is zero is passed over in favour of the lines. The NULL
        // discount has to count as 0, since 12 - NULL would be NULL in SQL and leave the sale
        // without a total.
        QTest::newRow("zero total, order without total, null discount")
            << QStringList{"INSERT INTO sales(sale_id, discount, total) VALUES ('S1', NULL, NULL)",
                           "INSERT INTO sale_lines(sale_id, item_id, qty, line_total) VALUES ('S1', 1, 1, 12)",
                           "INSERT INTO rst_orders(order_no, sale_id, subtotal, grand_total) VALUES ('R1', 'S1', 0, 0)"}
            << "SELECT subtotal || '/' || total FROM sales" << QVariant("12.0/12.0");
        // With neither an order nor lines there is nothing to compute from. The values read 0.0
        // because SQLite writes REAL numbers with a decimal part when joining them as text.
        QTest::newRow("zero total without lines stays")
            << QStringList{"INSERT INTO sales(sale_id, subtotal, total) VALUES ('S1', 0, 0)"}
            << "SELECT subtotal || '/' || total FROM sales" << QVariant("0.0/0.0");
        // 6. overpaid restaurant sales: the money came in, so it stays and is listed
        QTest::newRow("overpaid restaurant sale kept for review")
            << QStringList{"INSERT INTO sales(sale_id, total, paid) VALUES ('S1', 100, 120)",
                           "INSERT INTO rst_orders(order_no, sale_id, grand_total) VALUES ('R1', 'S1', 100)"}
            << "SELECT paid || '/' || (SELECT review FROM rst_sale_repairs WHERE sale_id='S1') FROM sales"
            << QVariant("120.0/Paid above the total");
        // The same amounts as in the row above, but without a restaurant order linked to the sale.
        QTest::newRow("overpaid shop sale kept")
            << QStringList{"INSERT INTO sales(sale_id, total, paid) VALUES ('S1', 100, 120)"}
            << "SELECT paid FROM sales" << QVariant(120.0);
        // 7. customer phones
        QTest::newRow("blank phone from the customer")
            << QStringList{"INSERT INTO sales(sale_id, customer_id, customer_phone, total) VALUES ('S1', 'C1', ' ', 5)"}
            << "SELECT customer_phone FROM sales" << QVariant("0171");
        // The comparison is made inside SQL, where a NULL phone would give NULL instead of 1. A
        // repair that overwrote the phone with the missing customer's NULL would therefore fail.
        QTest::newRow("blank phone of an unknown customer")
            << QStringList{"INSERT INTO sales(sale_id, customer_id, customer_phone, total) VALUES ('S1', 'C9', '', 5)"}
            << "SELECT customer_phone = '' FROM sales" << QVariant(1);
        QTest::newRow("walk-in sale keeps blank phone")
            << QStringList{"INSERT INTO sales(sale_id, customer_id, customer_phone, total) VALUES ('S1', '', '', 5)"}
            << "SELECT customer_phone FROM sales" << QVariant("");
        QTest::newRow("phone kept")
            << QStringList{"INSERT INTO sales(sale_id, customer_id, customer_phone, total) VALUES ('S1', 'C1', '0199', 5)"}
            << "SELECT customer_phone FROM sales" << QVariant("0199");
    }
    void repairSales()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, probe);
        QFETCH(QVariant, expected);
        Restaurant::ensureSchema(db());
        // Each prepend goes to the front, so the item is stored first, then the customer, then the
        // rows of the test. The ids 9 and C9 used by some rows match neither.
        rows.prepend(QStringLiteral("INSERT INTO customers(customer_id, phone) VALUES ('C1', '0171')"));
        rows.prepend(QStringLiteral("INSERT INTO items(id, name) VALUES (1, 'Rice')"));
        const QString error = execAll(db(), rows);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // Registered for this one row only, because an expected message that never comes fails the
        // test. The text must equal the row's name above, so rename both together.
        if (QTest::currentDataTag() == QLatin1String("overpaid restaurant sale kept for review"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("paid above their total"));
        QVERIFY(Restaurant::repairRestaurantSales(db()));
        const QVariant actual = scalar(db(), probe);
        // Comparing as text avoids type differences: a stored REAL 30 and QVariant(30.0) both read
        // "30".
        QCOMPARE(actual.toString(), expected.toString());

        // The pass runs once: a second run changes nothing, not even a sale broken since.
        QVERIFY(execAll(db(), {"INSERT INTO sales(sale_id, sale_date, created_at, total) VALUES ('LATE', '', "
                               "'2024-05-05', 5)"})
                    .isEmpty());
        // Taken after LATE is stored, so the new row itself does not count as a difference.
        const QStringList settled = fullDump(db(), {"sales", "sale_lines", "rst_sale_repairs"});
        QVERIFY(Restaurant::repairRestaurantSales(db()));
        QCOMPARE(fullDump(db(), {"sales", "sale_lines", "rst_sale_repairs"}), settled);
    }

    // Every sale the pass changed, and only those, waits to be sent to the other devices.
    void repairListsWhatItChanged()
    {
        Restaurant::ensureSchema(db());
        // DATE needs a date and LINE needs a line total, while FINE has nothing to mend. LINE is
        // to be listed for a change in its line, although its own date and total are already set.
        const QString error = execAll(
            db(), {"INSERT INTO items(id, name) VALUES (1, 'Rice')",
                   "INSERT INTO sales(sale_id, sale_date, total) VALUES ('DATE', '', 5)",
                   "INSERT INTO sales(sale_id, sale_date, total) VALUES ('LINE', '2024-01-01', 5)",
                   "INSERT INTO sale_lines(sale_id, item_id, item_name, qty, unit_price, line_total) "
                   "VALUES ('LINE', 1, 'Rice', 2, 15, 0)",
                   "INSERT INTO sales(sale_id, sale_date, total) VALUES ('FINE', '2024-01-01', 5)"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(Restaurant::repairRestaurantSales(db()));
        QCOMPARE(tableDump(db(), "rst_sale_repairs").size(), 2);
        // The inner query sorts the rows first, so the joined text does not depend on the order in
        // which they were stored. Both entries start with queued at 0.
        QCOMPARE(scalar(db(), "SELECT group_concat(sale_id || ':' || queued, ',') FROM "
                              "(SELECT * FROM rst_sale_repairs ORDER BY sale_id)")
                     .toString(),
                 QStringLiteral("DATE:0,LINE:0"));
        // This setting records that the pass is done. It may be stored only by a pass that
        // finished, as the failure test below checks.
        QCOMPARE(scalar(db(), "SELECT value FROM settings WHERE key='rst_sales_repair_version'").toString(),
                 QStringLiteral("1"));
        // No index of this name may remain on the sales table once the pass is over.
        QVERIFY(!hasIndex(db(), QStringLiteral("idx_sales_blank_date")));
    }

    // A pass that cannot finish leaves the sales as they were and runs again next time.
    void failedRepairChangesNothing()
    {
        Restaurant::ensureSchema(db());
        // S1 could be mended from its created_at, but without rst_orders the pass as a whole
        // cannot finish.
        QVERIFY(execAll(db(), {"INSERT INTO sales(sale_id, sale_date, created_at, total) VALUES ('S1', '', "
                               "'2024-01-02', 5)",
                               "DROP TABLE rst_orders"})
                    .isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Restaurant sales repair failed and will run again"));
        QVERIFY(!Restaurant::repairRestaurantSales(db()));
        // Still blank, so the date step has left no trace even though it had everything it needed.
        QCOMPARE(scalar(db(), "SELECT sale_date FROM sales").toString(), QString());
        // With no version stored, the next call does not take the repair for done.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM settings WHERE key='rst_sales_repair_version'").toInt(), 0);
        // The list of repaired sales must not exist either, or it would name changes that were
        // never kept.
        QVERIFY(!hasTable(db(), "rst_sale_repairs"));
    }

    void stockTrackedTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("tracked");
        QTest::newRow("service") << "service" << false;
        // Blanks around the type and the case of its letters do not matter, so this counts as
        // "menu".
        QTest::newRow("menu with blanks") << " Menu " << false;
        QTest::newRow("MENU") << "MENU" << false;
        QTest::newRow("Product") << "Product" << true;
        // The whole text has to match: a type that merely begins with "Menu" is still tracked.
        QTest::newRow("Menu Item") << "Menu Item" << true;
        // An item without a type is tracked, so stock is left out only for types that are
        // recognised.
        QTest::newRow("empty") << "" << true;
    }
    void stockTrackedTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, tracked);
        QCOMPARE(Restaurant::isStockTrackedItemType(type), tracked);
    }

private:
    // Valid only between init() and cleanup(), while m_tmp holds a database.
    QSqlDatabase db() const { return m_tmp->db(); }
    std::unique_ptr<TempDb> m_tmp;
};

// The Q_OBJECT class is defined in a .cpp file, so its .moc file has to be included at the end;
// without it the meta-object code would be missing when linking.
ORVANE_TEST_GUILESS_MAIN(TstRestaurantSchema)
#include "tst_restaurantschema.moc"
