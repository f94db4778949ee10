/*
 * Calls the restaurant service as a screen would and compares its answers, error texts, table rows
 * and outbox rows with fixed expectations. rstReset() runs before each test function and each data
 * row, because the tests count on one seed: floors 1 and 2 with six and two tables, and T1 with 4
 * seats. The helpers build the maps the writers take, or insert orders by SQL where one must exist
 * without the service's checks. The signed-in employee and the current branch are shared through
 * singletons, so a test that changes them affects the calls after it.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "restaurant/restaurantrecords.h"

#include <QSignalSpy>

// The restaurant service's settings and its floors and tables: the readers' defaults, the
// writers' checks (right, branch, names, seats, running orders), the branch view, the
// occupancy worked out from running orders, and the records the writers queue.

namespace {

using namespace RestaurantFixture;

// A running (or ended) order straight in the table, as another device's order arrives.
bool seatOrder(int tableId, int persons, const QString& status = QStringLiteral("Pending"))
{
    // Counts over the whole run, not per test. The braced list is evaluated left to right, so ++n
    // comes before the later read of n: the first call gives SEAT-1 and seat-1.
    static int n = 0;
    // Plain SQL passes by the seat check and the outbox, so a test can overfill a table, use a
    // table id that does not exist and still expect an empty outbox.
    return exec(QStringLiteral("INSERT INTO rst_orders (order_no, table_id, persons, status, branch_id, uuid) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                {QStringLiteral("SEAT-%1").arg(++n), tableId, persons, status, MfgFixture::mainBranch(),
                 QStringLiteral("seat-%1").arg(n)});
}

// With id 0 the map describes a new floor; a real id makes saveFloor() an update of that floor.
QVariantMap floorData(const QString& name, int id = 0)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// An invalid `seats` leaves the key out, which is how the service's default is reached. A given 0
// is a valid QVariant and does go into the map.
QVariantMap tableData(int floorId, const QString& name, const QVariant& seats = QVariant())
{
    QVariantMap m{{QStringLiteral("floor_id"), floorId}, {QStringLiteral("name"), name}};
    if (seats.isValid())
        m.insert(QStringLiteral("seats"), seats);
    return m;
}

// The floor is not part of the search, so the name must belong to one active table only, as T1
// does in the seed.
int tableIdNamed(const QString& name)
{
    return count(QStringLiteral("SELECT id FROM rst_tables WHERE name=? AND active=1"), {name});
}

} // namespace

class TstRestaurantFloors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // QtTest runs this before each data row too, so two rows may both save T9 on floor 1 without
    // meeting each other's table.
    void init() { QVERIFY(rstReset()); }

    // The numbers other tests build on. tables() without an argument lists all floors; 8 in total
    // with 2 on floor 2 leaves 6 for floor 1.
    void seededOnTheReadyDatabase()
    {
        QCOMPARE(rows(QStringLiteral("rst_kitchen_stations")), 6);
        QCOMPARE(rst().floors().size(), 2);
        QCOMPARE(rst().tables().size(), 8);
        QCOMPARE(rows(QStringLiteral("rst_counters")), 1);
        QCOMPARE(rst().tables(2).size(), 2);
    }

    void settingReaders_data()
    {
        QTest::addColumn<QString>("key");
        // An invalid value means the key is not stored at all, which is different from a stored
        // empty text: see the two kinds of row for enforce_seats.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        QTest::newRow("timing default") << "consume_timing" << QVariant() << "timing" << "accept";
        QTest::newRow("timing PLACE") << "consume_timing" << QVariant("PLACE") << "timing" << "place";
        QTest::newRow("timing later") << "consume_timing" << QVariant("later") << "timing" << "accept";
        // Case is ignored but blanks are not trimmed: "PLACE" reads as place, while " place" is an
        // unknown word and falls back to accept.
        QTest::newRow("timing with blank") << "consume_timing" << QVariant(" place") << "timing" << "accept";
        QTest::newRow("policy default") << "cancel_after_accept" << QVariant() << "policy" << "waste";
        QTest::newRow("policy Return") << "cancel_after_accept" << QVariant("Return") << "policy" << "return";
        QTest::newRow("block default") << "block_on_low_stock" << QVariant() << "block" << "0";
        QTest::newRow("block 1") << "block_on_low_stock" << QVariant("1") << "block" << "1";
        QTest::newRow("block true") << "block_on_low_stock" << QVariant("true") << "block" << "0";
        QTest::newRow("seats default") << "enforce_seats" << QVariant() << "seats" << "1";
        // The default of 1 holds only while the key is absent. A stored text other than exactly
        // "1", here an empty one or one with a leading blank, switches the check off.
        QTest::newRow("seats empty text") << "enforce_seats" << QVariant("") << "seats" << "0";
        QTest::newRow("seats blank one") << "enforce_seats" << QVariant(" 1") << "seats" << "0";
        QTest::newRow("vat 7.5") << "default_vat" << QVariant("7.5") << "vat" << "7.5";
        // Text that is no number reads as 0 percent, not as an error.
        QTest::newRow("vat abc") << "default_vat" << QVariant("abc") << "vat" << "0";
        QTest::newRow("charge default") << "service_charge_pct" << QVariant() << "charge" << "0";
        QTest::newRow("prefix default") << "order_prefix" << QVariant() << "prefix" << "RST";
    }
    void settingReaders()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        if (stored.isValid())
            QVERIFY(setRstSetting(key, stored.toString()));
        // Results are turned into text so that one column can hold every expectation: booleans
        // become 1 or 0, and QString::number() prints 0.0 as "0". The last branch hands setting()
        // its own fallback, so the prefix row shows that an absent key returns what the caller
        // passed.
        QString actual;
        if (reader == QLatin1String("timing"))
            actual = rst().consumeTiming();
        else if (reader == QLatin1String("policy"))
            actual = rst().cancelAfterAcceptPolicy();
        else if (reader == QLatin1String("block"))
            actual = rst().blockOnLowStock() ? QStringLiteral("1") : QStringLiteral("0");
        else if (reader == QLatin1String("seats"))
            actual = rst().enforceSeats() ? QStringLiteral("1") : QStringLiteral("0");
        else if (reader == QLatin1String("vat"))
            actual = QString::number(rst().defaultVatPercent());
        else if (reader == QLatin1String("charge"))
            actual = QString::number(rst().defaultServiceChargePct());
        else
            actual = rst().setting(key, QStringLiteral("RST"));
        QCOMPARE(actual, expected);
    }

    // A setting is stored once under its key and reaches the other devices as a shop
    // setting; without the right nothing is stored.
    void setSettingStoresAndQueues()
    {
        // The same value is saved twice on purpose: one row and one waiting outbox entry must
        // remain, not two.
        QVERIFY(rst().setSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        QVERIFY(rst().setSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        QVERIFY(!rst().enforceSeats());
        // Callers pass the bare key; the shared settings table holds it with the prefix rst_.
        QCOMPARE(rows(QStringLiteral("settings"), QStringLiteral("key='rst_enforce_seats'")), 1);
        QCOMPARE(outboxCount(QStringLiteral("settings")), 1);

        // From here the refusal must come from the missing right. The value stays 0, which the
        // last line reads back through enforceSeats().
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("waiter"), 0);
        QString err;
        QVERIFY(!rst().setSetting(QStringLiteral("enforce_seats"), QStringLiteral("1"), &err));
        QVERIFY(err.contains(QStringLiteral("permission")));
        QVERIFY(!rst().enforceSeats());
    }

    void floorRules()
    {
        QString err;
        QVERIFY(!rst().saveFloor(floorData(QStringLiteral("  ")), &err));
        QCOMPARE(err, QStringLiteral("Floor name is required."));
        // The comparison ignores case: the seeded floor is "Main Floor". The message repeats the
        // name as it was typed.
        QVERIFY(!rst().saveFloor(floorData(QStringLiteral("main floor")), &err));
        QCOMPARE(err, QStringLiteral("A floor named \"main floor\" already exists."));
        // Its own unchanged name is no duplicate; an update without `active` makes it active.
        QVERIFY2(rst().saveFloor(floorData(QStringLiteral("Main Floor"), 1), &err), qPrintable(err));
        // The name is trimmed before it is stored, so the row is found as 'Rooftop'.
        QVERIFY(rst().saveFloor(floorData(QStringLiteral(" Rooftop ")), &err));
        QCOMPARE(rows(QStringLiteral("rst_floors"), QStringLiteral("name='Rooftop' AND active=1")), 1);
        // One record for the update of floor 1 and one for Rooftop; the two refused saves queued
        // nothing.
        QCOMPARE(outboxCount(Restaurant::Records::kFloorType), 2);
        // A deleted floor no longer blocks its name, so "Main Floor" can be created anew as
        // another row.
        QVERIFY(rst().deleteFloor(1, &err));
        QVERIFY2(rst().saveFloor(floorData(QStringLiteral("Main Floor")), &err), qPrintable(err));
    }

    void tableRules_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("error");
        // The seats expected in the stored table; in the refused rows the 0 is only a filler.
        QTest::addColumn<int>("seats");
        QTest::newRow("no seats given") << tableData(1, QStringLiteral("T9")) << QString() << 4;
        // A given 0 is refused, not replaced by the default of 4 that applies when the key is
        // missing.
        QTest::newRow("zero seats") << tableData(1, QStringLiteral("T9"), 0) << "Seats must be at least 1." << 0;
        QTest::newRow("seats no number") << tableData(1, QStringLiteral("T9"), QStringLiteral("many"))
                                         << "Seats must be at least 1." << 0;
        QTest::newRow("blank name") << tableData(1, QStringLiteral(" ")) << "Table name is required." << 0;
        // Table names, too, are compared without regard to case, but only within one floor, as the
        // next row shows.
        QTest::newRow("same name, same floor") << tableData(1, QStringLiteral("t1"), 2)
                                               << "Table \"t1\" already exists on this floor." << 0;
        QTest::newRow("same name, other floor") << tableData(2, QStringLiteral("T1"), 2) << QString() << 2;
    }
    void tableRules()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QString, error);
        QFETCH(int, seats);
        QString err;
        const bool saved = rst().saveTable(data, &err);
        // `err` starts empty, so for the accepted rows this also proves that a successful save
        // leaves no message behind.
        QCOMPARE(err, error);
        QCOMPARE(saved, error.isEmpty());
        if (saved) {
            // saveTable() returns only a bool, so the new table is found as the highest id.
            const int id = count(QStringLiteral("SELECT MAX(id) FROM rst_tables"));
            QCOMPARE(rst().tableById(id).value(QStringLiteral("seats")).toInt(), seats);
            QCOMPARE(outboxCount(Restaurant::Records::kTableType), 1);
        } else {
            // A refusal leaves both the eight seeded tables and the outbox untouched.
            QCOMPARE(rows(QStringLiteral("rst_tables")), 8);
            QCOMPARE(outboxCount(), 0);
        }
    }

    // A table's status follows the persons of its running orders.
    void occupancy()
    {
        const int t1 = tableIdNamed(QStringLiteral("T1"));
        QVERIFY(seatOrder(t1, 3));
        QCOMPARE(rst().tableOccupiedPersons(t1), 3);
        QCOMPARE(rst().tableAvailableSeats(t1), 1);
        QCOMPARE(rst().tableStatus(t1), QStringLiteral("Partial"));
        // 3 + 2 persons on 4 seats: the free seats stop at 0 instead of going to -1.
        QVERIFY(seatOrder(t1, 2, QStringLiteral("Cooking")));
        QCOMPARE(rst().tableAvailableSeats(t1), 0);
        QCOMPARE(rst().tableStatus(t1), QStringLiteral("Full"));
        // The listed row carries the same figures, and `occupied` keeps the true 5 rather than
        // being cut to the 4 seats. T1 has to be the first table of floor 1 here.
        const QVariantMap listed = rst().tables(1).first();
        QCOMPARE(listed.value(QStringLiteral("occupied")).toInt(), 5);
        QCOMPARE(listed.value(QStringLiteral("available")).toInt(), 0);
        QCOMPARE(listed.value(QStringLiteral("display_status")).toString(), QStringLiteral("Full"));
        QCOMPARE(rst().runningOrderCountForTable(t1), 2);
        // The two orders have neighbouring ids, so one becomes Completed and the other Cancelled:
        // both endings must free the seats.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status=CASE WHEN id%2=0 THEN 'Completed' ELSE 'Cancelled' END")));
        QCOMPARE(rst().tableStatus(t1), QStringLiteral("Available"));
        QCOMPARE(rst().tableAvailableSeats(t1), 4);

        // An id no table has: 4 seats assumed for the status, none free.
        QVERIFY(seatOrder(99, 3));
        QCOMPARE(rst().tableStatus(99), QStringLiteral("Partial"));
        QCOMPARE(rst().tableAvailableSeats(99), 0);
        QVERIFY(rst().tableById(99).isEmpty());
        QCOMPARE(rst().tableById(t1).value(QStringLiteral("floor_name")).toString(), QStringLiteral("Main Floor"));
    }

    void deletingTablesAndFloors()
    {
        const int t1 = tableIdNamed(QStringLiteral("T1"));
        QVERIFY(seatOrder(t1, 2));
        QString err;
        QVERIFY(!rst().deleteTable(t1, &err));
        QCOMPARE(err, QStringLiteral("This table has running orders. Complete or cancel them first."));
        // Deleting a floor first looks at the orders on its tables and names the table in the way.
        // The refusal is whole: all six tables stay listed and nothing is queued.
        QVERIFY(!rst().deleteFloor(1, &err));
        QCOMPARE(err, QStringLiteral("Table T1 on this floor has running orders. Complete or cancel them first."));
        QCOMPARE(rst().tables(1).size(), 6);
        QCOMPARE(outboxCount(), 0);

        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Completed'")));
        QVERIFY2(rst().deleteFloor(1, &err), qPrintable(err));
        QVERIFY(rst().tables(1).isEmpty());
        QCOMPARE(rst().floors().size(), 1);
        // Deleting only clears `active`; the rows remain, so a payload can still be built from
        // them below.
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=1 AND active=0")), 6);
        // The floor and each table it took down go to the other devices.
        QCOMPARE(outboxCount(Restaurant::Records::kFloorType), 1);
        QCOMPARE(outboxCount(Restaurant::Records::kTableType), 6);
        // The payload of a deleted floor keeps its uuid and carries active 0, so a receiver can
        // match the floor and see that it is gone.
        const QVariantMap floor = Restaurant::Records::floorPayload(db(), 1);
        QCOMPARE(floor.value(QStringLiteral("uuid")).toString(), QStringLiteral("rst-floor-1"));
        QCOMPARE(floor.value(QStringLiteral("active")).toInt(), 0);
        QCOMPARE(floor.value(QStringLiteral("all_branches")).toInt(), 1);
    }

    // A branch sees its own floors and tables and those of every branch; another branch's
    // are neither listed nor editable.
    void branchView()
    {
        QString err;
        QVERIFY(rst().saveFloor(floorData(QStringLiteral("Garden")), &err));
        const int garden = count(QStringLiteral("SELECT id FROM rst_floors WHERE name='Garden'"));
        // floorData() names no branch; the service stamps the current one on the new floor.
        QCOMPARE(count(QStringLiteral("SELECT branch_id FROM rst_floors WHERE id=?"), {garden}),
                 MfgFixture::mainBranch());
        QVERIFY(rst().saveTable(tableData(garden, QStringLiteral("G1"), 2), &err));
        QVERIFY(BranchContext::instance().setCurrentBranch(MfgFixture::otherBranch()));
        // Back to the seeded counts: Garden and its table G1 belong to the main branch and drop
        // out of the lists.
        QCOMPARE(rst().floors().size(), 2);
        QCOMPARE(rst().tables().size(), 8);
        // Even with the right id, another branch's floor gets the same answer as an id that does
        // not exist.
        QVERIFY(!rst().saveFloor(floorData(QStringLiteral("Patio"), garden), &err));
        QCOMPARE(err, QStringLiteral("Floor not found."));
        // Another branch may name its own floor alike.
        QVERIFY2(rst().saveFloor(floorData(QStringLiteral("Garden")), &err), qPrintable(err));
    }

    // Every writer refuses in All Branches mode and without its right, and writes nothing.
    void writesAreChecked()
    {
        QString err;
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!rst().saveFloor(floorData(QStringLiteral("Patio")), &err));
        QVERIFY(err.contains(QStringLiteral("All Branches")));
        QVERIFY(!rst().deleteTable(1, &err));
        // The mode must be off again before the next checks, or it could be the cause of a refusal
        // meant to show the missing right.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("waiter"), 0);
        QVERIFY(!rst().saveTable(tableData(1, QStringLiteral("T9"), 2), &err));
        QVERIFY(err.contains(QStringLiteral("permission")));
        // Floor 2 has no running orders, so only the waiter's missing right stands in the way.
        QVERIFY(!rst().deleteFloor(2, &err));
        QCOMPARE(rst().floors().size(), 2);
        QCOMPARE(rows(QStringLiteral("rst_tables")), 8);
        QCOMPARE(outboxCount(), 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the .moc include has to come after it.
ORVANE_TEST_MAIN(TstRestaurantFloors)
#include "tst_restaurantfloors.moc"
